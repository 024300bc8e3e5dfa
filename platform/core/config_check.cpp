/*
 * Looks up what a component needs in its scene, or in a template's JSON, and has warn add a line
 * to the caller's list for each thing missing. A failed check does not stop the ones after it, so
 * one pass can report several.
 */
#include "platform/core/config_check.h"

#include "platform/core/engine.h"
#include "platform/core/reflect.h"

namespace salvo {

void ConfigCheck::warn(const std::string& text) {
  out_.push_back(c_.gameObject().path() + ": " + c_.classInfo().name + ": " + text);
}

void ConfigCheck::needPath(std::string_view path) {
  if (!c_.gameObject().scene().findPath(path))
    warn("looks up \"" + std::string(path) + "\", which the scene does not have");
}

void ConfigCheck::needNamed(std::string_view name) {
  for (const auto& o : c_.gameObject().scene().objects())
    if (o->name == name) return;
  warn("looks up an object named \"" + std::string(name) + "\", which the scene does not have");
}

void ConfigCheck::needAllSet(const std::vector<ObjectRef>& refs, const char* field) {
  for (size_t i = 0; i < refs.size(); ++i)
    if (!refs[i]) warn(std::string("\"") + field + "\" entry " + std::to_string(i) + " is not set");
}

void ConfigCheck::needCarries(const Prefab* p, const char* field, const ClassInfo& cls) {
  if (!p) return needSet(p, field);
  // The root may itself be an instance of another template: its components count too.
  const nlohmann::json* def = &p->def;
  // Follows the root's "prefab" key from template to template and returns at the first component
  // that fits. It looks at 16 definitions at most, p's own included; a match deeper down is
  // reported as missing.
  for (int depth = 0; def && depth < 16; ++depth) {
    if (def->contains("components") && (*def)["components"].is_array())
      for (const auto& comp : (*def)["components"])
        if (comp.contains("type") && comp["type"].is_string())
          if (const ClassInfo* info = Registry::find(comp["type"].get<std::string>()))
            if (info->isA(cls)) return;
    const Prefab* inner = nullptr;
    // loadPrefab logs a template that does not load and gives null, which ends the walk and leads
    // to the warning.
    if (def->contains("prefab") && (*def)["prefab"].is_string())
      inner = c_.engine().loadPrefab((*def)["prefab"].get<std::string>());
    def = inner ? &inner->def : nullptr;
  }
  warn("template \"" + p->resourcePath + "\" of \"" + field + "\" carries no " + cls.name);
}

}  // namespace salvo
