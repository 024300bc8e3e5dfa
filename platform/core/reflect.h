// Per-class tables: how a component is created, which fields a scene file may set, and which
// operations can be called by name (delayed calls, button clicks, animation events).
#pragma once

#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/object.h"

namespace salvo {

class Prefab;
class Engine;

// A scene or prefab that cannot be used. The message names the file, the JSON path and what
// was expected.
class LoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// State of one file being turned into objects.
class LoadContext {
 public:
  LoadContext(Engine& engine, std::string file) : engine(engine), file(std::move(file)) {
    pathStack.reserve(16);  // deep enough for the content, so it seldom grows
  }

  Engine& engine;
  std::string file;
  // One segment of the JSON path: a key, or an array index written out only for a message.
  struct PathSegment {
    std::string_view key;
    size_t index = 0;
    bool isIndex = false;
  };
  std::vector<PathSegment> pathStack;  // JSON pointer segments
  GameObject* refRoot = nullptr;       // nullptr: paths start at the scene's top level
  Scene* scene = nullptr;
  bool templateFile = false;  // a template: the first object built is refRoot
  // Object references are resolved once the whole file exists.
  std::vector<std::function<void()>> fixups;
  // Templates whose instances here are their check: checked once the fixups have all run.
  std::vector<std::string> checking;

  std::string jsonPath() const;
  [[noreturn]] void fail(const std::string& expected) const;
  static GameObject* resolve(Scene* scene, const std::string& path, GameObject* root,
                             const std::string& where);

  // A key of the tree being read (or a literal) is only pointed at: it outlives the scope.
  // Other text is kept by the scope.
  struct Scope {
    Scope(LoadContext& c, const std::string& key) : c(c) { c.pathStack.push_back({key}); }
    Scope(LoadContext& c, const char* key) : c(c) { c.pathStack.push_back({key}); }
    Scope(LoadContext& c, std::string&& text) : c(c), own(std::move(text)) {
      c.pathStack.push_back({own});
    }
    Scope(LoadContext& c, size_t index) : c(c) { c.pathStack.push_back({{}, index, true}); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    ~Scope() { c.pathStack.pop_back(); }
    LoadContext& c;
    std::string own;
  };
};

using FieldReader = std::function<void(Component&, const nlohmann::json&, LoadContext&)>;
using Method = std::function<void(Component&)>;

struct ClassInfo {
  std::string name;
  const ClassInfo* base = nullptr;
  std::function<std::unique_ptr<Component>()> create;
  std::unordered_map<std::string, FieldReader> fields;  // looked up for every field read
  std::map<std::string, Method> methods;

  const FieldReader* findField(const std::string& n) const;
  const Method* findMethod(const std::string& n) const;
  // Calls the operation by name; false when the class has none of that name.
  bool call(Component& c, const std::string& method) const;
  bool isA(const ClassInfo& other) const;
};

class Registry {
 public:
  static void add(const ClassInfo& info);
  static const ClassInfo* find(const std::string& name);
  static std::vector<const ClassInfo*> all();
};

struct AutoRegister {
  explicit AutoRegister(const ClassInfo& (*get)()) { Registry::add(get()); }
};

// --- field codecs ---------------------------------------------------------------------------

// A JSON integer within [lo, hi]; a larger one is refused rather than wrapped.
long long readInteger(const nlohmann::json& j, LoadContext& c, long long lo, long long hi);
// A JSON number that fits a float (beyond it a value would turn infinite).
float readFloat(const nlohmann::json& j, LoadContext& c, std::string_view what);

template <class T, class = void>
struct FieldCodec;

template <>
struct FieldCodec<int> {
  static void read(int& v, const nlohmann::json& j, LoadContext& c) {
    v = static_cast<int>(readInteger(j, c, INT_MIN, INT_MAX));
  }
};
template <>
struct FieldCodec<long long> {
  static void read(long long& v, const nlohmann::json& j, LoadContext& c) {
    v = readInteger(j, c, LLONG_MIN, LLONG_MAX);
  }
};
template <>
struct FieldCodec<float> {
  static void read(float& v, const nlohmann::json& j, LoadContext& c) {
    v = readFloat(j, c, "a number");
  }
};
template <>
struct FieldCodec<bool> {
  static void read(bool& v, const nlohmann::json& j, LoadContext& c) {
    if (!j.is_boolean()) c.fail("true or false");
    v = j.get<bool>();
  }
};
template <>
struct FieldCodec<std::string> {
  static void read(std::string& v, const nlohmann::json& j, LoadContext& c) {
    if (!j.is_string()) c.fail("a string");
    v = j.get<std::string>();
  }
};
void readFloats(float* out, int n, const nlohmann::json& j, LoadContext& c, const char* what);
template <>
struct FieldCodec<Vec2> {
  static void read(Vec2& v, const nlohmann::json& j, LoadContext& c) {
    readFloats(&v.x, 2, j, c, "an array of 2 numbers");
  }
};
template <>
struct FieldCodec<Vec3> {
  static void read(Vec3& v, const nlohmann::json& j, LoadContext& c) {
    readFloats(&v.x, 3, j, c, "an array of 3 numbers");
  }
};
// Colours: [r, g, b] or [r, g, b, a], or "#rrggbb" / "#rrggbbaa".
template <>
struct FieldCodec<Color> {
  static void read(Color& v, const nlohmann::json& j, LoadContext& c);
};
// Rotations are written as Euler angles in degrees.
template <>
struct FieldCodec<Quat> {
  static void read(Quat& v, const nlohmann::json& j, LoadContext& c) {
    Vec3 e;
    readFloats(&e.x, 3, j, c, "an array of 3 angles in degrees");
    v = Quat::fromEuler(e);
  }
};
template <class T>
struct FieldCodec<std::vector<T>> {
  static void read(std::vector<T>& v, const nlohmann::json& j, LoadContext& c) {
    if (!j.is_array()) c.fail("an array");
    v.clear();
    v.resize(j.size());
    for (size_t i = 0; i < j.size(); ++i) {
      LoadContext::Scope s(c, i);
      FieldCodec<T>::read(v[i], j[i], c);
    }
  }
};
// Queues the resolution of a path reference until the whole file exists. `assign` gets the
// object (nullptr for a JSON null) and the "file: json path" of the field for its errors.
void queueObjectRef(const nlohmann::json& j, LoadContext& c,
                    std::function<void(GameObject*, const std::string& where)> assign);

// An object reference: a path of object names, or null. Fields hold handles, never raw
// pointers, so a reference outliving its object reads gone.
template <>
struct FieldCodec<ObjectRef> {
  static void read(ObjectRef& v, const nlohmann::json& j, LoadContext& c) {
    queueObjectRef(j, c, [&v](GameObject* o, const std::string&) { v = o; });
  }
};
// A component reference: the path of the object that carries it.
template <class T>
struct FieldCodec<Ref<T>, std::enable_if_t<std::is_base_of_v<Component, T>>> {
  static void read(Ref<T>& v, const nlohmann::json& j, LoadContext& c) {
    queueObjectRef(j, c, [&v](GameObject* o, const std::string& where) {
      T* t = o ? o->get<T>() : nullptr;
      if (o && !t)
        throw LoadError(where + ": expected an object carrying " + T::staticClass().name +
                        ", found \"" + o->path() + "\" without one");
      v = t;
    });
  }
};
// A raw pointer field would dangle once its object is destroyed: say so where it is declared.
template <class>
inline constexpr bool kRawReferenceField = false;
template <class T>
struct FieldCodec<T*, std::enable_if_t<std::is_base_of_v<Component, T> ||
                                       std::is_same_v<std::remove_const_t<T>, GameObject>>> {
  static_assert(kRawReferenceField<T>,
                "a field that refers to an object holds a handle: ObjectRef or Ref<T>, not T*");
  static void read(T*&, const nlohmann::json&, LoadContext&) {}
};
// A template by resource path ("Prefabs/Cannon").
template <>
struct FieldCodec<const Prefab*> {
  static void read(const Prefab*& v, const nlohmann::json& j, LoadContext& c);
};

template <class T>
class ClassBuilder {
 public:
  ClassBuilder(const char* name, const ClassInfo* base) {
    info_.name = name;
    info_.base = base;
    if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>)
      info_.create = [] { return std::make_unique<T>(); };
  }
  // `member` may belong to a base of T (a shared implementation such as a class template).
  template <class M, class B>
  ClassBuilder& field(const char* name, M B::*member) {
    static_assert(std::is_base_of_v<B, T>);
    info_.fields[name] = [member](Component& c, const nlohmann::json& j, LoadContext& ctx) {
      FieldCodec<M>::read(static_cast<T&>(c).*member, j, ctx);
    };
    return *this;
  }
  ClassBuilder& method(const char* name, void (T::*fn)()) {
    info_.methods[name] = [fn](Component& c) { (static_cast<T&>(c).*fn)(); };
    return *this;
  }
  ClassInfo build() { return std::move(info_); }

 private:
  ClassInfo info_;
};

}  // namespace salvo

// In a component's class body.
#define SALVO_COMPONENT(T)                                     \
 public:                                                       \
  static const ::salvo::ClassInfo& staticClass();              \
  const ::salvo::ClassInfo& classInfo() const override {       \
    return staticClass();                                      \
  }                                                            \
  std::unique_ptr<::salvo::Component> clone() const override { \
    if constexpr (std::is_copy_constructible_v<T>) {           \
      return std::make_unique<T>(*this);                       \
    } else {                                                   \
      return nullptr;                                          \
    }                                                          \
  }                                                            \
                                                               \
 private:

// For an abstract component base: a table, no copy.
#define SALVO_ABSTRACT_COMPONENT(T)               \
 public:                                          \
  static const ::salvo::ClassInfo& staticClass(); \
                                                  \
 private:

// In the component's .cpp, inside namespace salvo, followed by the body that describes it:
//   SALVO_CLASS(Green, Component) { c.field("maxForce", &Green::maxForce); }
#define SALVO_CLASS(T, BASE)                                             \
  static void salvoDescribe_##T(::salvo::ClassBuilder<T>& c);            \
  const ::salvo::ClassInfo& T::staticClass() {                           \
    static const ::salvo::ClassInfo info = [] {                          \
      ::salvo::ClassBuilder<T> c(#T, &BASE::staticClass());              \
      salvoDescribe_##T(c);                                              \
      return c.build();                                                  \
    }();                                                                 \
    return info;                                                         \
  }                                                                      \
  static const ::salvo::AutoRegister salvoRegister_##T(&T::staticClass); \
  static void salvoDescribe_##T([[maybe_unused]] ::salvo::ClassBuilder<T>& c)
