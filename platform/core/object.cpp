/*
 * Gives each object a handle in a process-wide slot table, caches its world transform, and runs
 * component callbacks as objects and components switch on and off. A change of active flag or
 * parent first brings the active flags of the subtree up to date, then walks it for the callbacks.
 * Callbacks may change the very objects being walked, so state is recorded before each call and
 * read afresh after it. The slot table and the counters are used without a lock.
 */
#include "platform/core/object.h"

#include <algorithm>
#include <cstring>

#include "platform/core/engine.h"
#include "platform/core/reflect.h"
#include "platform/core/scene.h"

namespace salvo {

namespace detail {
// Where the slots are now; constant initialised, so it is valid before any other static.
constinit HandleTable handles;
}  // namespace detail

namespace {
// Slot table of the process: objects of every engine and scratch scene share it. Never freed,
// so no static's destructor can outlive it. Slot 0 stays unused: index 0 is never handed out.
// A slot whose generation has run out is retired rather than reused.
struct SlotTable {
  std::vector<detail::HandleSlot> slots{detail::HandleSlot{}};
  std::vector<uint32_t> free;
};
SlotTable& table() {
  static SlotTable* t = new SlotTable;
  return *t;
}

ObjectId acquire(GameObject* o) {
  SlotTable& t = table();
  uint32_t index;
  if (!t.free.empty()) {
    index = t.free.back();
    t.free.pop_back();
  } else {
    index = static_cast<uint32_t>(t.slots.size());
    t.slots.emplace_back();
    // Growth may move the array, so the view that resolveObject reads is renewed at once; it would
    // otherwise point at freed memory.
    detail::handles = {t.slots.data(), static_cast<uint32_t>(t.slots.size())};
  }
  t.slots[index].object = o;
  // The generation was already raised when the slot was released: slot 7 given up at generation 3
  // comes back as {7, 4}, and {7, 3} no longer resolves.
  return ObjectId{index, t.slots[index].generation};
}

void release(ObjectId id) {
  SlotTable& t = table();
  if (id.index == 0 || id.index >= t.slots.size()) return;
  detail::HandleSlot& s = t.slots[id.index];
  // An old handle is ignored, so a second release cannot put the index on the free list twice and
  // give one slot to two objects.
  if (s.generation != id.generation) return;
  s.object = nullptr;
  // Raising it would wrap to 0, the null handle's generation, and then run through values that old
  // handles still hold.
  if (s.generation == UINT32_MAX) return;  // retired
  ++s.generation;
  t.free.push_back(id.index);
}
}  // namespace

void GameObject::releaseId() {
  release(id_);
}

// --- Transform ---

namespace {
uint64_t worldStamps = 0;
}  // namespace

const Transform::WorldCache& Transform::cached() const {
  GameObject* po = owner_->parent();
  const Transform* p = po ? &po->transform : nullptr;
  const WorldCache* pc = p ? &p->cached() : nullptr;  // the parent's is current first
  uint64_t parentStamp = pc ? pc->stamp : 0;
  WorldCache& c = cache_;
  const float values[10] = {localPosition.x, localPosition.y, localPosition.z, localRotation.w,
                            localRotation.x, localRotation.y, localRotation.z, localScale.x,
                            localScale.y,    localScale.z};
  // Integers make the comparison exact: a NaN matches itself, while 0 and -0 count as a change.
  uint32_t local[10];
  std::memcpy(local, values, sizeof local);
  // The parent's stamp changes whenever its world is remade, so a move anywhere above reaches this
  // test: a child holding parentStamp 5 is remade once its parent's stamp is 9.
  if (c.stamp != 0 && c.parent == p && c.parentStamp == parentStamp) {
    uint32_t diff = 0;
    for (int i = 0; i < 10; ++i) diff |= local[i] ^ c.local[i];
    if (diff == 0) return c;
  }
  // The same arithmetic as without the cache, so the results are the same to the bit.
  Mat4 own = Mat4::trs(localPosition, localRotation, localScale);
  c.world = pc ? pc->world * own : own;
  c.rotation = pc ? (pc->rotation * localRotation).normalized() : localRotation;
  std::memcpy(c.local, local, sizeof local);
  c.parent = p;
  c.parentStamp = parentStamp;
  c.stamp = ++worldStamps;
  return c;
}

const Mat4& Transform::worldInverse() const {
  const WorldCache& c = cached();
  if (c.inverseStamp != c.stamp) {
    cache_.inverse = c.world.inverse();
    cache_.inverseStamp = c.stamp;
  }
  return c.inverse;
}

Mat4 Transform::localToWorld() const {
  return cached().world;
}

Vec3 Transform::position() const {
  GameObject* p = owner_->parent();
  return p ? p->transform.cached().world.transformPoint(localPosition) : localPosition;
}

void Transform::setPosition(const Vec3& world) {
  GameObject* p = owner_->parent();
  localPosition = p ? p->transform.worldInverse().transformPoint(world) : world;
}

Quat Transform::rotation() const {
  GameObject* p = owner_->parent();
  return p ? (p->transform.cached().rotation * localRotation).normalized() : localRotation;
}

void Transform::setRotation(const Quat& world) {
  GameObject* p = owner_->parent();
  localRotation = p ? (p->transform.cached().rotation.conjugate() * world).normalized() : world;
}

void Transform::worldPose(Vec3& position, Quat& rotation) const {
  GameObject* p = owner_->parent();
  if (!p) {
    position = localPosition;
    rotation = localRotation;
    return;
  }
  const WorldCache& pc = p->transform.cached();
  position = pc.world.transformPoint(localPosition);
  rotation = (pc.rotation * localRotation).normalized();
}

void Transform::setWorldPose(const Vec3& pos, const Quat& rot, Vec3& position, Quat& rotation,
                             bool parentChecked) {
  GameObject* p = owner_->parent();
  if (!p) {
    position = localPosition = pos;
    rotation = localRotation = rot;
    return;
  }
  // Setting this transform leaves the parent's cache as it is.
  const WorldCache& pc = parentChecked ? p->transform.cache_ : p->transform.cached();
  // Even with parentChecked the inverse may be older than the world, because it is made only on
  // demand.
  if (pc.inverseStamp != pc.stamp) {
    p->transform.cache_.inverse = pc.world.inverse();
    p->transform.cache_.inverseStamp = pc.stamp;
  }
  const Mat4& inverse = pc.inverse;
  localPosition = inverse.transformPoint(pos);
  localRotation = (pc.rotation.conjugate() * rot).normalized();
  // Read back through the parent, not copied from pos and rot: the round trip can differ in the
  // last bits, and these are the values worldPose will give.
  position = pc.world.transformPoint(localPosition);
  rotation = (pc.rotation * localRotation).normalized();
}

Vec3 Transform::lossyScale() const {
  GameObject* p = owner_->parent();
  return p ? p->transform.lossyScale().scaled(localScale) : localScale;
}

Vec3 Transform::transformPoint(const Vec3& local) const {
  return localToWorld().transformPoint(local);
}

Vec3 Transform::inverseTransformPoint(const Vec3& world) const {
  return worldInverse().transformPoint(world);
}

Vec3 Transform::transformDirection(const Vec3& local) const {
  return rotation().rotate(local);
}

void Transform::rotate(const Vec3& eulerDeg) {
  rotateBy(Quat::fromEuler(eulerDeg));
}

void Transform::rotateBy(const Quat& turn) {
  localRotation = (localRotation * turn).normalized();
}

// --- GameObject ---

GameObject::GameObject(Scene* scene, std::string n)
    : name(std::move(n)), id_(acquire(this)), scene_(scene) {
  ++detail::activityStamp;
  ++detail::structureStamp;
}

GameObject::~GameObject() {
  // Runs before the members are destroyed, so a Ref to this object or its components reads gone
  // while the components are torn down.
  releaseId();
}

Engine& GameObject::engine() const {
  return scene_->engine();
}

void GameObject::refreshActiveInHierarchy() {
  bool now = active_ && (!parent_ || parent_->activeInHierarchy_);
  if (now == activeInHierarchy_) return;  // then the subtree below is current too
  activeInHierarchy_ = now;
  for (GameObject* c : children_) c->refreshActiveInHierarchy();
}

void GameObject::setActive(bool active) {
  if (active == active_) return;
  ++detail::activityStamp;
  // The flags of the whole subtree are settled before the first callback, so a callback sees the
  // new state. Under an inactive parent the old and new states are both false and nothing is
  // called.
  bool was = activeInHierarchy();
  active_ = active;
  refreshActiveInHierarchy();
  propagateActivation(was);
}

// Runs the lifecycle steps for this object and the descendants whose active-in-hierarchy
// changed with it.
void GameObject::propagateActivation(bool wasActive) {
  bool now = activeInHierarchy();
  if (wasActive == now) return;
  if (!scene_->live() || destroyPending_) return;
  if (now) {
    // Components already attached get onLoad, disabled ones too, before the loop below enables the
    // first.
    markLoaded();
    // By index, with the size read anew: a callback may add components and reallocate the vector.
    for (size_t i = 0; i < components_.size(); ++i) {
      Component* c = components_[i].get();
      if (c->enabled_ && !c->live_ && activeInHierarchy()) {
        // Set before the call, so that a nested switch does not enable it twice.
        c->live_ = true;
        ++detail::activityStamp;
        c->onEnable();
      }
    }
  } else {
    for (size_t i = 0; i < components_.size(); ++i) {
      Component* c = components_[i].get();
      if (c->live_) {
        c->live_ = false;
        c->onDisable();
      }
    }
  }
  // Children with their own flag off stay inactive either way.
  std::vector<GameObject*> kids = children_;
  // A callback may have moved a child elsewhere, so its parent is checked. A child with its own
  // flag on shared this object's earlier state, so wasActive holds for it too.
  for (GameObject* ch : kids)
    if (ch->active_ && ch->parent_ == this) ch->propagateActivation(wasActive);
}

void GameObject::markLoaded() {
  // Set first, so addComponent can load a component added inside an onLoad at once; the loop then
  // passes over it.
  loaded_ = true;
  for (size_t i = 0; i < components_.size(); ++i) {
    Component* c = components_[i].get();
    if (!c->loaded_) {
      c->loaded_ = true;
      c->onLoad();
    }
  }
}

void GameObject::setParent(GameObject* parent, bool keepWorld) {
  if (parent == parent_ || parent == this) return;
  ++detail::activityStamp;
  bool was = activeInHierarchy();
  // World values have to be read while the old parent is still in place.
  Vec3 wp = transform.position();
  Quat wr = transform.rotation();
  Vec3 ws = transform.lossyScale();
  if (parent_) {
    auto& sib = parent_->children_;
    sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
  }
  parent_ = parent;
  if (parent_) parent_->children_.push_back(this);
  refreshActiveInHierarchy();
  if (keepWorld) {
    transform.setPosition(wp);
    transform.setRotation(wr);
    Vec3 ps = parent_ ? parent_->transform.lossyScale() : Vec3{1, 1, 1};
    // A parent scale near zero cannot be divided out, so the world scale is kept. Otherwise world
    // scale 6 under a parent of 3 becomes 2.
    auto div = [](float a, float b) { return std::fabs(b) > 1e-12f ? a / b : a; };
    transform.localScale = {div(ws.x, ps.x), div(ws.y, ps.y), div(ws.z, ps.z)};
  }
  // Last, so callbacks see the final placement.
  propagateActivation(was);
}

GameObject* GameObject::findChild(std::string_view n) const {
  for (GameObject* c : children_)
    if (c->name == n) return c;
  return nullptr;
}

GameObject* GameObject::findPath(std::string_view path) const {
  const GameObject* cur = this;
  size_t start = 0;
  // start may equal the size, as after a trailing slash. Empty and "." segments stay on the
  // current object, so "/Menu//Start/" finds what "Menu/Start" finds and an empty path gives this
  // object. A missing name ends the walk with nullptr.
  while (cur && start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string_view seg =
        path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
    if (!seg.empty() && seg != ".") cur = cur->findChild(seg);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return const_cast<GameObject*>(cur);
}

std::string GameObject::path() const {
  return parent_ ? parent_->path() + "/" + name : name;
}

Component* GameObject::addComponent(std::unique_ptr<Component> c) {
  Component* raw = c.get();
  raw->owner_ = this;
  ++detail::activityStamp;
  ++detail::structureStamp;
  components_.push_back(std::move(c));
  if (scene_->live() && loaded_ && !destroyPending_ && activeInHierarchy()) {
    raw->loaded_ = true;
    raw->onLoad();
    // onLoad may have switched the component or the object, so the conditions are read again.
    if (raw->enabled_ && !raw->live_ && activeInHierarchy()) {
      raw->live_ = true;
      ++detail::activityStamp;
      raw->onEnable();
    }
  }
  return raw;
}

// --- Component ---

const ClassInfo& Component::staticClass() {
  static const ClassInfo info = [] {
    ClassInfo i;
    i.name = "Component";
    return i;
  }();
  return info;
}

void Component::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  ++detail::activityStamp;
  enabled_ = enabled;
  // Without a live scene only the flag changes; activation reads it later.
  if (!owner_ || !owner_->scene().live() || owner_->destroyPending()) return;
  if (enabled) {
    if (owner_->activeInHierarchy()) {
      if (!loaded_) {
        loaded_ = true;
        onLoad();
      }
      if (!live_ && enabled_) {
        live_ = true;
        ++detail::activityStamp;
        onEnable();
      }
    }
  } else if (live_) {
    // Cleared first, so a nested call cannot run onDisable twice.
    live_ = false;
    onDisable();
  }
}

}  // namespace salvo
