#include "platform/core/scene.h"

#include <algorithm>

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

const char* kObjectKeys[] = {"name",     "tag",    "active",    "transform", "components",
                             "children", "prefab", "overrides", "comment"};

void checkKeys(const json& def, LoadContext& ctx) {
  for (auto& [k, v] : def.items()) {
    bool ok = false;
    for (const char* known : kObjectKeys) ok = ok || k == known;
    if (!ok) {
      LoadContext::Scope s(ctx, k);
      ctx.fail(
          "one of the object keys name, tag, active, transform, components, children, "
          "prefab, overrides");
    }
  }
}

void applyTransform(GameObject& o, const json& t, LoadContext& ctx) {
  LoadContext::Scope s(ctx, "transform");
  if (!t.is_object()) ctx.fail("an object with position, rotation, scale");
  for (auto& [k, v] : t.items()) {
    LoadContext::Scope s2(ctx, k);
    if (k == "position") {
      FieldCodec<Vec3>::read(o.transform.localPosition, v, ctx);
    } else if (k == "rotation") {
      FieldCodec<Quat>::read(o.transform.localRotation, v, ctx);
    } else if (k == "scale") {
      FieldCodec<Vec3>::read(o.transform.localScale, v, ctx);
    } else {
      ctx.fail("position, rotation or scale");
    }
  }
}

void applyFields(Component& c, const ClassInfo& info, const json& def, LoadContext& ctx) {
  for (auto& [k, v] : def.items()) {
    if (k == "type" || k == "comment") continue;
    LoadContext::Scope s(ctx, k);
    if (k == "enabled") {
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
    LoadContext::Scope si(ctx, std::to_string(i));
    const json& cdef = list[i];
    if (!cdef.is_object() || !cdef.contains("type") || !cdef["type"].is_string())
      ctx.fail("a component object with a \"type\" string");
    std::string type = cdef["type"].get<std::string>();
    const ClassInfo* info = Registry::find(type);
    if (!info || !info->create) {
      LoadContext::Scope st(ctx, "type");
      ctx.fail("a known component type (\"" + type + "\" is not one)");
    }
    Component* target = nullptr;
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

void applyObjectKeys(GameObject& o, const json& def, LoadContext& ctx, bool merge) {
  if (def.contains("name")) {
    LoadContext::Scope s(ctx, "name");
    if (!def["name"].is_string()) ctx.fail("a string");
    o.name = def["name"].get<std::string>();
  }
  if (def.contains("tag")) {
    LoadContext::Scope s(ctx, "tag");
    if (!def["tag"].is_string()) ctx.fail("a string");
    o.tag = def["tag"].get<std::string>();
  }
  if (def.contains("active")) {
    LoadContext::Scope s(ctx, "active");
    if (!def["active"].is_boolean()) ctx.fail("true or false");
    o.setActive(def["active"].get<bool>());
  }
  if (def.contains("transform")) applyTransform(o, def["transform"], ctx);
  if (def.contains("components")) applyComponents(o, def["components"], ctx, merge);
}

}  // namespace

GameObject* Scene::build(const json& def, LoadContext& ctx, GameObject* parent) {
  // Each level of objects (and each template instance) is one call deeper, across the scratch
  // scenes of nested templates too: a bounded depth keeps a damaged file off the end of the stack.
  struct Depth {
    Depth() { ++buildDepth; }
    ~Depth() { --buildDepth; }
  } depth;
  if (buildDepth > kMaxBuildDepth)
    ctx.fail("objects and templates nested at most " + std::to_string(kMaxBuildDepth) + " deep");
  if (!def.is_object()) ctx.fail("an object definition");
  checkKeys(def, ctx);
  GameObject* o = nullptr;
  if (def.contains("prefab")) {
    LoadContext::Scope s(ctx, "prefab");
    if (!def["prefab"].is_string()) ctx.fail("a resource path (string)");
    const std::string& key = def["prefab"].get_ref<const std::string&>();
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
    inner.scene = this;
    inner.templateFile = true;
    if (!src.check) {
      o = build(p->def, inner, parent);
      ctx.fixups.insert(ctx.fixups.end(), inner.fixups.begin(), inner.fixups.end());
    } else {
      // Not yet checked on its own: this instance is built as that check would build it, and
      // what it finds wrong is reported as the check would report it.
      const std::string why = refused();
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
    o->name = p->name();
    if (ctx.templateFile && !ctx.refRoot) ctx.refRoot = o;
  } else {
    std::string n = "GameObject";
    if (def.contains("name") && def["name"].is_string()) n = def["name"].get<std::string>();
    o = createObject(n, parent);
    // A template's references start at its root.
    if (ctx.templateFile && !ctx.refRoot) ctx.refRoot = o;
  }
  bool instance = def.contains("prefab");
  applyObjectKeys(*o, def, ctx, instance);
  if (def.contains("children")) {
    LoadContext::Scope s(ctx, "children");
    const json& kids = def["children"];
    if (!kids.is_array()) ctx.fail("an array of objects");
    for (size_t i = 0; i < kids.size(); ++i) {
      LoadContext::Scope si(ctx, std::to_string(i));
      build(kids[i], ctx, o);
    }
  }
  if (def.contains("overrides")) {
    LoadContext::Scope s(ctx, "overrides");
    const json& ov = def["overrides"];
    if (!ov.is_object()) ctx.fail("an object of path: changes");
    for (auto& [path, change] : ov.items()) {
      LoadContext::Scope sp(ctx, path);
      GameObject* target = o->findPath(path);
      if (!target) ctx.fail("a path to an object of the template (\"" + path + "\" has none)");
      if (!change.is_object()) ctx.fail("an object of changes");
      for (auto& [k, v] : change.items())
        if (k != "name" && k != "tag" && k != "active" && k != "transform" && k != "components" &&
            k != "children") {
          LoadContext::Scope sk(ctx, k);
          ctx.fail("one of name, tag, active, transform, components, children");
        }
      applyObjectKeys(*target, change, ctx, true);
      if (change.contains("children")) {
        LoadContext::Scope sc(ctx, "children");
        if (!change["children"].is_array()) ctx.fail("an array of objects");
        for (size_t i = 0; i < change["children"].size(); ++i) {
          LoadContext::Scope si(ctx, std::to_string(i));
          build(change["children"][i], ctx, target);
        }
      }
    }
  }
  return o;
}

}  // namespace salvo
