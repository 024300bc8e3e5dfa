// Configuration checks: what a component can tell about its own wiring before it runs (a
// named object it will look up missing, a reference unset, a template without the component
// it needs). A component overrides Component::checkConfiguration; the engine logs the
// findings when a scene loads, one line each, and the content tests fail on any.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/object.h"

namespace salvo {

class Prefab;
struct ClassInfo;

class ConfigCheck {
 public:
  ConfigCheck(const Component& c, std::vector<std::string>& out) : c_(c), out_(out) {}

  // The scene holds this path of names ("Canvas/ScoreTextFinal"), active or not: the
  // component looks it up when it starts.
  void needPath(std::string_view path);
  // Some object of the scene has this name (found by name, not path, when it starts).
  void needNamed(std::string_view name);
  // A reference field that must be set in the scene or template.
  template <class T>
  void needSet(const Ref<T>& ref, const char* field) {
    if (!ref) warn(std::string("\"") + field + "\" is not set");
  }
  void needSet(const Prefab* p, const char* field) {
    if (!p) warn(std::string("\"") + field + "\" is not set");
  }
  // The component's own object carries a T (which it takes when it starts).
  template <class T>
  void needOwn() {
    if (!c_.gameObject().template get<T>()) warn("its object carries no " + T::staticClass().name);
  }
  // Every entry set.
  void needAllSet(const std::vector<ObjectRef>& refs, const char* field);
  // A template whose root carries a component of `cls` (or a subclass).
  void needCarries(const Prefab* p, const char* field, const ClassInfo& cls);
  void warn(const std::string& text);

 private:
  const Component& c_;
  std::vector<std::string>& out_;
};

}  // namespace salvo
