/*
 * Turns JSON values into component fields and looks up classes, fields and methods by name. The
 * readers share a LoadContext whose path stack mirrors the position in the tree, so a failed check
 * throws a LoadError that names the spot. Object references cannot be settled while objects are
 * still being built, so they are queued in the context's fixups. ClassInfo tables are chained
 * through base and reached through a single registry.
 */
#include "platform/core/reflect.h"

#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>

#include "platform/core/engine.h"
#include "platform/core/hex.h"
#include "platform/core/scene.h"

namespace salvo {

std::string LoadContext::jsonPath() const {
  if (pathStack.empty()) return "/";
  std::string p;
  for (const PathSegment& s : pathStack) {
    p += '/';
    if (s.isIndex)
      p += std::to_string(s.index);
    else
      p += s.key;
  }
  return p;
}

void LoadContext::fail(const std::string& expected) const {
  throw LoadError(file + ": " + jsonPath() + ": expected " + expected);
}

// A root takes precedence: when it is set, the scene is not searched, even if the path is missing
// under the root.
GameObject* LoadContext::resolve(Scene* scene, const std::string& path, GameObject* root,
                                 const std::string& where) {
  GameObject* o = nullptr;
  if (root) {
    o = root->findPath(path);
  } else if (scene) {
    o = scene->findPath(path);
  }
  if (!o) throw LoadError(where + ": expected an object at \"" + path + "\", found none");
  return o;
}

long long readInteger(const nlohmann::json& j, LoadContext& c, long long lo, long long hi) {
  if (!j.is_number_integer()) c.fail("an integer");
  // The parser stores non-negative integers as unsigned, and these are compared with hi alone, so
  // lo must not be above 0 nor hi below it. A value of 2^63 is refused here before the signed read
  // could turn it negative.
  bool inRange = j.is_number_unsigned()
                     ? j.get<unsigned long long>() <= static_cast<unsigned long long>(hi)
                     : j.get<long long>() >= lo && j.get<long long>() <= hi;
  if (!inRange) c.fail("an integer from " + std::to_string(lo) + " to " + std::to_string(hi));
  return j.get<long long>();
}

float readFloat(const nlohmann::json& j, LoadContext& c, std::string_view what) {
  // The text of `what` is only made into a message when it is needed.
  if (!j.is_number()) c.fail(std::string(what));
  double d = j.get<double>();
  // Written as a negated comparison so that NaN, which compares false, is refused too.
  if (!(std::fabs(d) <= std::numeric_limits<float>::max()))
    c.fail(std::string(what) + " within the float range");
  return static_cast<float>(d);
}

// Writes n consecutive floats starting at out, so a caller passing &v.x relies on the components
// lying in order.
void readFloats(float* out, int n, const nlohmann::json& j, LoadContext& c, const char* what) {
  if (!j.is_array() || static_cast<int>(j.size()) != n) c.fail(what);
  for (int i = 0; i < n; ++i) out[i] = readFloat(j[i], c, what);
}

void FieldCodec<Color>::read(Color& v, const nlohmann::json& j, LoadContext& c) {
  const char* what = "a colour: [r, g, b], [r, g, b, a] or \"#rrggbb[aa]\"";
  if (j.is_string()) {
    std::string s = j.get<std::string>();
    if ((s.size() != 7 && s.size() != 9) || s[0] != '#') c.fail(what);
    float ch[4] = {1, 1, 1, 1};
    // Each step reads the pair after i: "#ff8000" gives 255, 128 and 0 at i = 0, 2 and 4, stored
    // as 1, about 0.502 and 0. With nine characters i = 6 fills alpha, which otherwise stays 1.
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
      long b;
      if (hexDigit(s[i + 1]) >= 0 && hexDigit(s[i + 2]) >= 0) {
        b = hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2]);
      } else {  // anything else as strtol reads it (a sign, a space, a "0x")
        char* end = nullptr;
        std::string byte = s.substr(i + 1, 2);
        b = std::strtol(byte.c_str(), &end, 16);
        if (*end) c.fail(what);
      }
      ch[i / 2] = static_cast<float>(b) / 255.0f;
    }
    v = {ch[0], ch[1], ch[2], ch[3]};
    return;
  }
  if (!j.is_array() || (j.size() != 3 && j.size() != 4)) c.fail(what);
  float ch[4] = {1, 1, 1, 1};
  for (size_t i = 0; i < j.size(); ++i) ch[i] = readFloat(j[i], c, what);
  v = {ch[0], ch[1], ch[2], ch[3]};
}

void queueObjectRef(const nlohmann::json& j, LoadContext& c,
                    std::function<void(GameObject*, const std::string& where)> assign) {
  // Taken now, because the path stack has unwound by the time the fixup runs. The closure below
  // copies path, root and scene instead of holding c, since a template's context is gone by then.
  std::string where = c.file + ": " + c.jsonPath();
  if (j.is_null()) {
    assign(nullptr, where);
    return;
  }
  if (!j.is_string()) c.fail("an object path (string) or null");
  std::string path = j.get<std::string>();
  GameObject* root = c.refRoot;
  Scene* scene = c.scene;
  c.fixups.push_back([=] { assign(LoadContext::resolve(scene, path, root, where), where); });
}

void FieldCodec<const Prefab*>::read(const Prefab*& v, const nlohmann::json& j, LoadContext& c) {
  if (j.is_null()) {
    v = nullptr;
    return;
  }
  if (!j.is_string()) c.fail("a resource path (string) or null");
  try {
    v = &c.engine.loadPrefabOrThrow(j.get<std::string>());
  } catch (const LoadError& e) {
    throw LoadError(c.file + ": " + c.jsonPath() + ": the template cannot be used: " + e.what());
  }
}

// Searches from this class towards its bases, so a field registered on a derived class hides a
// base field of the same name.
const FieldReader* ClassInfo::findField(const std::string& n) const {
  for (const ClassInfo* i = this; i; i = i->base) {
    auto it = i->fields.find(n);
    if (it != i->fields.end()) return &it->second;
  }
  return nullptr;
}

const Method* ClassInfo::findMethod(const std::string& n) const {
  for (const ClassInfo* i = this; i; i = i->base) {
    auto it = i->methods.find(n);
    if (it != i->methods.end()) return &it->second;
  }
  return nullptr;
}

bool ClassInfo::call(Component& c, const std::string& method) const {
  const Method* m = findMethod(method);
  if (!m) return false;
  (*m)(c);
  return true;
}

bool ClassInfo::isA(const ClassInfo& other) const {
  for (const ClassInfo* i = this; i; i = i->base)
    if (i == &other) return true;
  return false;
}

namespace {
// Looked up for every component read, so hashed; all() gives them in name order.
std::unordered_map<std::string, const ClassInfo*>& registry() {
  // Built on first use, so static AutoRegister objects in other source files can register during
  // start-up in whatever order they run.
  static std::unordered_map<std::string, const ClassInfo*> r;
  return r;
}
}  // namespace

// Keeps only the address, so info must outlive its use through the registry; a repeated name
// replaces the earlier entry.
void Registry::add(const ClassInfo& info) {
  registry()[info.name] = &info;
}

const ClassInfo* Registry::find(const std::string& name) {
  auto it = registry().find(name);
  return it == registry().end() ? nullptr : it->second;
}

std::vector<const ClassInfo*> Registry::all() {
  std::map<std::string, const ClassInfo*> sorted(registry().begin(), registry().end());
  std::vector<const ClassInfo*> out;
  for (auto& [n, i] : sorted) out.push_back(i);
  return out;
}

}  // namespace salvo
