/*
 * Keeps the scene's objects, roots and descendants alike, in one flat owning list and builds new
 * ones from JSON. Lookups walk that list in order and skip destroyed objects. build() makes a
 * plain object, or an instance of a template by building the template's definition under a context
 * of its own, then applies the object's keys, its children and its overrides in that order.
 * References met on the way are only queued in the context's fixups, which must run after the
 * whole tree exists.
 */
#include "platform/core/scene.h"

#include <algorithm>
#include <string_view>

#include "platform/core/engine.h"
#include "platform/core/reflect.h"

namespace salvo {

using nlohmann::json;

Scene::Scene(Engine& engine, int buildIndex, std::string name)
    : engine_(engine), buildIndex_(buildIndex), name_(std::move(name)) {}

Scene::~Scene() = default;

std::vector<GameObject*> Scene::roots() const {
  std::vector<GameObject*> out;
  for (auto& o : objects_)
    if (!o->parent() && !o->destroyed()) out.push_back(o.get());
  return out;
}

GameObject* Scene::find(std::string_view n) const {
  for (auto& o : objects_)
    if (o->name == n && !o->destroyed() && o->activeInHierarchy()) return o.get();
  return nullptr;
}

GameObject* Scene::findWithTag(std::string_view tag) const {
  for (auto& o : objects_)
    if (o->tag == tag && !o->destroyed() && o->activeInHierarchy()) return o.get();
  return nullptr;
}

std::vector<GameObject*> Scene::findAllWithTag(std::string_view tag) const {
  std::vector<GameObject*> out;
  for (auto& o : objects_)
    if (o->tag == tag && !o->destroyed() && o->activeInHierarchy()) out.push_back(o.get());
  return out;
}

// "A/B/C" picks a root named A and hands "B/C" to it. Root names may repeat: when the first A has
// no such descendant, the next A is tried. Inactive roots are not skipped, unlike in find().
GameObject* Scene::findPath(std::string_view path) const {
  size_t slash = path.find('/');
  std::string_view first = path.substr(0, slash);
  for (auto& o : objects_) {
    if (o->parent() || o->name != first || o->destroyed()) continue;
    if (slash == std::string_view::npos) return o.get();
    if (GameObject* r = o->findPath(path.substr(slash + 1))) return r;
  }
  return nullptr;
}

GameObject* Scene::createObject(std::string n, GameObject* parent) {
  // Each object has its own allocation, so the returned pointer stays valid while the list grows,
  // until removeDestroyed() drops the object.
  objects_.push_back(std::make_unique<GameObject>(this, std::move(n)));
  GameObject* o = objects_.back().get();
  if (parent) o->setParent(parent, false);
  return o;
}

void Scene::removeDestroyed() {
  // Their handles already read gone, so the memory can go at once.
  std::erase_if(objects_, [](const auto& o) { return o->destroyed(); });
  ++detail::structureStamp;
}

// --- loading ---

namespace {

constexpr int kMaxBuildDepth = 100;
thread_local int buildDepth = 0;

// The keys of an object definition (or of an override's changes), found in one pass.
struct ObjectKeys {
  // A null pointer means the key is absent; a JSON null counts as present and fails the type
  // checks later. The pointers refer into the definition, which must outlive this struct.
  const json* name = nullptr;
  const json* tag = nullptr;
  const json* active = nullptr;
  const json* transform = nullptr;
  const json* components = nullptr;
  const json* children = nullptr;
  const json* prefab = nullptr;
  const json* overrides = nullptr;
};

// Fills `keys` from `def` (an object); returns the first key, in the file's order as the tree
// keeps it, that is not one of them, or nullptr. "prefab", "overrides" and "comment" belong to
// an object definition only, not to an override's changes.
const std::string* findKeys(const json& def, ObjectKeys& keys, bool definition) {
  using namespace std::string_view_literals;
  for (const auto& [k, v] : def.get_ref<const json::object_t&>()) {
    const json* at = &v;
    std::string_view key = k;
    if (key == "name"sv) {
      keys.name = at;
    } else if (key == "tag"sv) {
      keys.tag = at;
    } else if (key == "active"sv) {
      keys.active = at;
    } else if (key == "transform"sv) {
      keys.transform = at;
    } else if (key == "components"sv) {
      keys.components = at;
    } else if (key == "children"sv) {
      keys.children = at;
    } else if (definition && key == "prefab"sv) {
      keys.prefab = at;
    } else if (definition && key == "overrides"sv) {
      keys.overrides = at;
    } else if (!definition || key != "comment"sv) {
      return &k;
    }
  }
  return nullptr;
}

// Parts that are not mentioned keep their value, so an override with only "position" leaves the
// template's rotation and scale alone.
void applyTransform(GameObject& o, const json& t, LoadContext& ctx) {
  LoadContext::Scope s(ctx, "transform");
  if (!t.is_object()) ctx.fail("an object with position, rotation, scale");
  using namespace std::string_view_literals;
  for (const auto& [k, v] : t.get_ref<const json::object_t&>()) {
    LoadContext::Scope s2(ctx, k);
    std::string_view key = k;
    if (key == "position"sv) {
      FieldCodec<Vec3>::read(o.transform.localPosition, v, ctx);
    } else if (key == "rotation"sv) {
      FieldCodec<Quat>::read(o.transform.localRotation, v, ctx);
    } else if (key == "scale"sv) {
      FieldCodec<Vec3>::read(o.transform.localScale, v, ctx);
    } else {
      ctx.fail("position, rotation or scale");
    }
  }
}

void applyFields(Component& c, const ClassInfo& info, const json& def, LoadContext& ctx) {
  using namespace std::string_view_literals;
  for (const auto& [k, v] : def.get_ref<const json::object_t&>()) {
    std::string_view key = k;
    if (key == "type"sv || key == "comment"sv) continue;
    LoadContext::Scope s(ctx, k);
    // Handled before the field lookup, so a class field registered as "enabled" would not be
    // reached from a file.
    if (key == "enabled"sv) {
      if (!v.is_boolean()) ctx.fail("true or false");
      c.setEnabled(v.get<bool>());
      continue;
    }
    const FieldReader* f = info.findField(k);
    if (!f) ctx.fail("a field of " + info.name + " (\"" + k + "\" is not one)");
    (*f)(c, v, ctx);
  }
}

// components: [{"type": "X", ...}] adds or, when `merge`, updates the object's first X.
void applyComponents(GameObject& o, const json& list, LoadContext& ctx, bool merge) {
  LoadContext::Scope s(ctx, "components");
  if (!list.is_array()) ctx.fail("an array of components");
  for (size_t i = 0; i < list.size(); ++i) {
    LoadContext::Scope si(ctx, i);
    const json& cdef = list[i];
    const json::object_t* fields =
        cdef.is_object() ? &cdef.get_ref<const json::object_t&>() : nullptr;
    auto typeAt = fields ? fields->find("type") : json::object_t::const_iterator{};
    if (!fields || typeAt == fields->end() || !typeAt->second.is_string())
      ctx.fail("a component object with a \"type\" string");
    const std::string& type = typeAt->second.get_ref<const std::string&>();
    const ClassInfo* info = Registry::find(type);
    // Abstract and non-default-constructible classes are registered without create, so they are
    // refused here just like unknown names.
    if (!info || !info->create) {
      LoadContext::Scope st(ctx, "type");
      ctx.fail("a known component type (\"" + type + "\" is not one)");
    }
    Component* target = nullptr;
    // The match is on the exact class, so a derived component is not updated through its base's
    // name. Two entries of type X in a merged list both end up on the first X, because the second
    // entry finds it again; without merge each entry adds a component.
    if (merge)
      for (auto& c : o.components())
        if (&c->classInfo() == info) {
          target = c.get();
          break;
        }
    if (!target) target = o.addComponent(info->create());
    applyFields(*target, *info, cdef, ctx);
  }
}

void applyObjectKeys(GameObject& o, const ObjectKeys& keys, LoadContext& ctx, bool merge) {
  if (keys.name) {
    LoadContext::Scope s(ctx, "name");
    if (!keys.name->is_string()) ctx.fail("a string");
    o.name = keys.name->get_ref<const std::string&>();
  }
  if (keys.tag) {
    LoadContext::Scope s(ctx, "tag");
    if (!keys.tag->is_string()) ctx.fail("a string");
    o.tag = keys.tag->get_ref<const std::string&>();
  }
  if (keys.active) {
    LoadContext::Scope s(ctx, "active");
    if (!keys.active->is_boolean()) ctx.fail("true or false");
    o.setActive(keys.active->get<bool>());
  }
  if (keys.transform) applyTransform(o, *keys.transform, ctx);
  if (keys.components) applyComponents(o, *keys.components, ctx, merge);
}

}  // namespace

GameObject* Scene::build(const json& def, LoadContext& ctx, GameObject* parent) {
  // Each level of objects (and each template instance) is one call deeper, across the scratch
  // scenes of nested templates too: a bounded depth keeps a damaged file off the end of the stack.
  struct Depth {
    Depth() { ++buildDepth; }
    ~Depth() { --buildDepth; }
  } depth;
  // The outermost call has depth 1, so 100 levels pass and the 101st fails. An instance uses two
  // levels, one for its own definition and one for the template's root. The throw still runs
  // ~Depth, so the count is restored.
  if (buildDepth > kMaxBuildDepth)
    ctx.fail("objects and templates nested at most " + std::to_string(kMaxBuildDepth) + " deep");
  if (!def.is_object()) ctx.fail("an object definition");
  ObjectKeys keys;
  if (const std::string* unknown = findKeys(def, keys, true)) {
    LoadContext::Scope s(ctx, *unknown);
    ctx.fail(
        "one of the object keys name, tag, active, transform, components, children, "
        "prefab, overrides");
  }
  GameObject* o = nullptr;
  if (keys.prefab) {
    LoadContext::Scope s(ctx, "prefab");
    if (!keys.prefab->is_string()) ctx.fail("a resource path (string)");
    const std::string& key = keys.prefab->get_ref<const std::string&>();
    // Reads the path stack at the moment of the call, so it must be called inside the "prefab"
    // scope. The fixups below run later and therefore carry the finished text in why.
    auto refused = [&ctx] {
      return ctx.file + ": " + ctx.jsonPath() + ": the template cannot be used: ";
    };
    Engine::InstanceSource src;
    try {
      src = engine_.prefabForInstance(key);
    } catch (const LoadError& e) {
      throw LoadError(refused() + e.what());
    }
    const Prefab* p = src.prefab;
    // The template's own references resolve inside the instance.
    LoadContext inner(engine_, p->file);
    // inner starts without a refRoot; the first object built from the template sets it. Its path
    // stack is separate too, so errors raised through it name the template's file and the position
    // there.
    inner.scene = this;
    inner.templateFile = true;
    if (!src.check) {
      o = build(p->def, inner, parent);
      ctx.fixups.insert(ctx.fixups.end(), inner.fixups.begin(), inner.fixups.end());
    } else {
      // Not yet checked on its own: this instance is built as that check would build it, and
      // what it finds wrong is reported as the check would report it.
      const std::string why = refused();
      // A fresh template is dropped on any exception and kept once the build succeeds; when
      // src.fresh is empty, neither happens.
      try {
        o = build(p->def, inner, parent);
      } catch (const LoadError& e) {
        if (src.fresh) engine_.dropPrefab(key);
        throw LoadError(why + e.what());
      } catch (...) {
        if (src.fresh) engine_.dropPrefab(key);
        throw;
      }
      if (src.fresh) engine_.keepPrefab(key, std::move(src.fresh));
      for (auto& f : inner.fixups)
        ctx.fixups.push_back([f = std::move(f), why] {
          try {
            f();
          } catch (const LoadError& e) {
            throw LoadError(why + e.what());
          }
        });
      ctx.checking.push_back(key);
    }
    ctx.checking.insert(ctx.checking.end(), inner.checking.begin(), inner.checking.end());
    // Replaces the name given in the template's own definition. A "name" key on the instance is
    // applied later and wins: with "Left" the object ends up as Left, without the key as
    // p->name().
    o->name = p->name();
    // Has to be set before this definition's own keys are read, because queueObjectRef() copies
    // refRoot when it meets a reference. Objects built later in the same context find it set and
    // leave it alone.
    if (ctx.templateFile && !ctx.refRoot) ctx.refRoot = o;
  } else {
    // A name that is not a string gets the default here and is refused in applyObjectKeys(), where
    // the reported path includes "name".
    o = createObject(keys.name && keys.name->is_string() ? keys.name->get_ref<const std::string&>()
                                                         : std::string("GameObject"),
                     parent);
    // A template's references start at its root.
    if (ctx.templateFile && !ctx.refRoot) ctx.refRoot = o;
  }
  // A definition's or an override's "children", built under `parent`.
  auto buildChildren = [&](const json& kids, GameObject* parent) {
    LoadContext::Scope s(ctx, "children");
    if (!kids.is_array()) ctx.fail("an array of objects");
    for (size_t i = 0; i < kids.size(); ++i) {
      LoadContext::Scope si(ctx, i);
      build(kids[i], ctx, parent);
    }
  };
  // Only an instance merges, since its components may already exist from the template. A plain
  // object adds one component for each entry.
  applyObjectKeys(*o, keys, ctx, keys.prefab != nullptr);
  // Comes before the overrides, so their paths can also reach children added here.
  if (keys.children) buildChildren(*keys.children, o);
  if (keys.overrides) {
    LoadContext::Scope s(ctx, "overrides");
    const json& ov = *keys.overrides;
    if (!ov.is_object()) ctx.fail("an object of path: changes");
    // Paths are relative to o and leave out its name. Each is looked up after the previous changes
    // were applied, so an object renamed by one entry must be addressed by its new name in later
    // ones. References inside the changes are read with ctx, so they start where the other
    // references of the enclosing file start, not where inner's did.
    for (auto& [path, change] : ov.items()) {
      LoadContext::Scope sp(ctx, path);
      GameObject* target = o->findPath(path);
      if (!target) ctx.fail("a path to an object of the template (\"" + path + "\" has none)");
      if (!change.is_object()) ctx.fail("an object of changes");
      ObjectKeys changes;
      if (const std::string* unknown = findKeys(change, changes, false)) {
        LoadContext::Scope sk(ctx, *unknown);
        ctx.fail("one of name, tag, active, transform, components, children");
      }
      applyObjectKeys(*target, changes, ctx, true);
      if (changes.children) buildChildren(*changes.children, target);
    }
  }
  return o;
}

}  // namespace salvo
