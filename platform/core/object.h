// The object model: objects in a hierarchy, each with a transform and components.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/core/math.h"

namespace salvo {

class Engine;
class Scene;
class GameObject;
class Component;
class Collider;
class ConfigCheck;
struct ClassInfo;

// A generational handle: a slot index plus the generation the slot had when the object took
// it. Destroying the object bumps the slot's generation, so every handle to it reads "gone"
// for good, even after the slot (or the memory) is reused by a newer object.
struct ObjectId {
  uint32_t index = 0;
  uint32_t generation = 0;  // 0: the null handle
  bool operator==(const ObjectId&) const = default;
};

namespace detail {
// The process's slot table (object.cpp), read inline: a handle is resolved several hundred
// thousand times in a level. A slot's generation only grows.
struct HandleSlot {
  GameObject* object = nullptr;
  uint32_t generation = 1;
};
struct HandleTable {
  HandleSlot* slots = nullptr;
  uint32_t size = 0;
};
extern HandleTable handles;
// Grows whenever an object is made, a component added, enabled or switched on, or an
// activation or parent changes: what could make a component ready to start. The engine skips
// its search for components to start while it stands still.
inline uint64_t activityStamp = 0;
// Grows whenever an object is made or removed or a component added: the engine's list of
// components with an each-frame step is made again.
inline uint64_t structureStamp = 0;
}  // namespace detail

// The object behind a handle, or nullptr once it is gone (or for the null handle).
inline GameObject* resolveObject(ObjectId id) {
  if (id.generation == 0 || id.index >= detail::handles.size) return nullptr;
  const detail::HandleSlot& s = detail::handles.slots[id.index];
  return s.generation == id.generation ? s.object : nullptr;
}

// A reference that is safe to keep across frames and scenes: get() is nullptr once the object
// (for a component: the object carrying it) has been destroyed. Ref<GameObject> is ObjectRef;
// a component reference is the carrier's handle plus the component.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* p);  // NOLINT: converts like a pointer
  T* get() const { return resolveObject(id_) ? ptr_ : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  // The carrying object while it lives.
  GameObject* object() const { return resolveObject(id_); }
  ObjectId id() const { return id_; }
  // Never given an object (as against given one that has gone since).
  bool empty() const { return id_.generation == 0; }
  // Equal when they name the same live thing; every gone reference equals nullptr.
  friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }
  friend bool operator==(const Ref& a, const T* b) { return a.get() == b; }
  friend bool operator==(const Ref& a, std::nullptr_t) { return a.get() == nullptr; }

 private:
  ObjectId id_;
  T* ptr_ = nullptr;
};
using ObjectRef = Ref<GameObject>;

template <class T>
bool alive(const Ref<T>& r) {
  return r.get() != nullptr;
}
// A raw pointer cannot tell a destroyed object from a newcomer at the same address: hold a Ref.
bool alive(const GameObject*) = delete;

class Transform {
 public:
  explicit Transform(GameObject* owner) : owner_(owner) {}
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;

  Vec3 localPosition;
  Quat localRotation;
  Vec3 localScale{1, 1, 1};

  Vec3 position() const;
  void setPosition(const Vec3& world);
  Quat rotation() const;
  void setRotation(const Quat& world);
  // position() and rotation() at once, the same values, one look at the parents.
  void worldPose(Vec3& position, Quat& rotation) const;
  // setPosition(p) then setRotation(q), then what worldPose gives after them. With
  // `parentChecked` the caller vouches that nothing up the hierarchy changed since the parent's
  // world was last asked for, so it is not compared again.
  void setWorldPose(const Vec3& p, const Quat& q, Vec3& position, Quat& rotation,
                    bool parentChecked = false);
  // Product of the scales up the hierarchy (exact only without skew).
  Vec3 lossyScale() const;
  Mat4 localToWorld() const;
  Vec3 transformPoint(const Vec3& local) const;
  Vec3 inverseTransformPoint(const Vec3& world) const;
  // Rotation only: no scale, no translation.
  Vec3 transformDirection(const Vec3& local) const;
  // Turns by Euler angles about the object's own axes.
  void rotate(const Vec3& eulerDeg);
  // Turns by `turn` about the object's own axes (rotate(e) is rotateBy(Quat::fromEuler(e))).
  void rotateBy(const Quat& turn);

  GameObject& gameObject() const { return *owner_; }

 private:
  // The world matrix and rotation, kept with what they were made from: remade only when this
  // transform's own values (compared bit for bit, so a direct write to the fields counts), its
  // parent or the parent's own cache changed. Physics reads every body's pose several times a
  // step; most of them sit still under still parents.
  struct WorldCache {
    uint32_t local[10] = {};  // bits of the local position, rotation (w x y z) and scale
    const Transform* parent = nullptr;
    uint64_t parentStamp = 0;
    uint64_t stamp = 0;  // 0: never made; else unique in the process
    Mat4 world;
    Quat rotation;
    uint64_t inverseStamp = 0;
    Mat4 inverse;
  };
  const WorldCache& cached() const;
  const Mat4& worldInverse() const;
  GameObject* owner_;
  mutable WorldCache cache_;
};

class GameObject {
 public:
  GameObject(Scene* scene, std::string name);
  ~GameObject();
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;

  std::string name;
  std::string tag = "Untagged";
  Transform transform{this};

  bool activeSelf() const { return active_; }
  // Its own flag and every ancestor's: kept up to date by setActive and setParent, because the
  // frame asks it of every object several times.
  bool activeInHierarchy() const { return activeInHierarchy_; }
  // Runs on-load/on-enable or on-disable of every object whose active-in-hierarchy changes.
  void setActive(bool active);

  GameObject* parent() const { return parent_; }
  const std::vector<GameObject*>& children() const { return children_; }
  // keepWorld: the world placement stays and the local one is recomputed.
  void setParent(GameObject* parent, bool keepWorld = true);
  // Direct child by name, active or not.
  GameObject* findChild(std::string_view name) const;
  // Descendant by a path of child names ("Menu/StartMenu").
  GameObject* findPath(std::string_view path) const;
  // Names from the root down, joined by '/'.
  std::string path() const;

  template <class T>
  T* get() const {
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> getAll() const {
    std::vector<T*> out;
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
  }
  // This object or a descendant, depth first.
  template <class T>
  T* getInChildren(bool includeInactive = true) const {
    if (auto* t = get<T>()) return t;
    for (auto* ch : children_)
      if (includeInactive || ch->activeSelf())
        if (auto* t = ch->getInChildren<T>(includeInactive)) return t;
    return nullptr;
  }
  template <class T, class... A>
  T* add(A&&... args) {
    return static_cast<T*>(addComponent(std::make_unique<T>(std::forward<A>(args)...)));
  }
  // Attaches; when the object is already loaded and active the component is loaded and
  // enabled at once.
  Component* addComponent(std::unique_ptr<Component> c);
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  Scene& scene() const { return *scene_; }
  Engine& engine() const;
  ObjectId id() const { return id_; }
  ObjectRef ref() { return ObjectRef(this); }
  // The end of the frame of its destruction has come: its handle reads gone.
  bool destroyed() const { return resolveObject(id_) != this; }
  bool destroyPending() const { return destroyPending_; }
  bool loaded() const { return loaded_; }

 private:
  friend class Scene;
  friend class Engine;
  void propagateActivation(bool wasActive);
  void markLoaded();
  // Retires the handle (idempotent).
  void releaseId();

  ObjectId id_;
  Scene* scene_;
  GameObject* parent_ = nullptr;
  std::vector<GameObject*> children_;
  std::vector<std::unique_ptr<Component>> components_;
  bool active_ = true;
  bool activeInHierarchy_ = true;
  // Recomputes activeInHierarchy_ here and below, after active_ or parent_ changed.
  void refreshActiveInHierarchy();
  bool loaded_ = false;  // on-load has run (first activation in a live scene)
  bool destroyPending_ = false;
};

class Component {
 public:
  virtual ~Component() = default;

  GameObject& gameObject() const { return *owner_; }
  bool attached() const { return owner_ != nullptr; }
  Transform& transform() const { return owner_->transform; }
  Engine& engine() const { return owner_->engine(); }

  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled);
  bool isActiveAndEnabled() const { return enabled_ && owner_ && owner_->activeInHierarchy(); }
  bool started() const { return started_; }

  static const ClassInfo& staticClass();
  virtual const ClassInfo& classInfo() const = 0;
  // A copy for an object copy: fields copied, engine state fresh.
  virtual std::unique_ptr<Component> clone() const = 0;

  // Lifecycle, called by the engine.
  virtual void onLoad() {}
  virtual void onEnable() {}
  virtual void onDisable() {}
  virtual void onStart() {}
  // Nothing by default; the engine stops calling a component that keeps the default.
  virtual void update() { noUpdate_ = true; }
  virtual void onTriggerEnter(Collider& /*other*/) {}
  virtual void onPauseChange(bool /*paused*/) {}
  virtual void onDestroy() {}
  // Says what is miswired (platform/core/config_check.h); called on a built scene.
  virtual void checkConfiguration(ConfigCheck& /*check*/) const {}

 protected:
  Component() = default;
  // Copies keep the enabled switch only; the copy is attached and started afresh.
  Component(const Component& o) : enabled_(o.enabled_) {}
  Component& operator=(const Component&) = delete;

 private:
  friend class GameObject;
  friend class Engine;
  friend class Scene;
  GameObject* owner_ = nullptr;
  bool enabled_ = true;
  bool loaded_ = false;
  bool started_ = false;
  bool noUpdate_ = false;  // has only the default update
  bool live_ = false;      // on-enable ran without a matching on-disable
};

template <class T>
Ref<T>::Ref(T* p) : ptr_(p) {
  if (!p) return;
  if constexpr (std::is_same_v<T, GameObject> || std::is_same_v<T, const GameObject>) {
    id_ = p->id();
  } else {
    // A component not yet attached has no carrier: the reference stays null.
    if (p->attached()) id_ = p->gameObject().id();
  }
}

}  // namespace salvo
