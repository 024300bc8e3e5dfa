/*
 * Expands the flag table to reset the flags, dump them as JSON and list them. The dump picks a
 * flagValue overload by each flag's C++ type, so a type that fits none fails to compile here.
 */
#include "flow/shared_flags.h"

#include "platform/core/scene.h"

namespace salvo {

void resetSharedFlags() {
#define SALVO_NONE(C)
// The nshield row, for example, becomes AdsScrFlags::nshield = 0.
#define SALVO_RESET(C, F, T, V, M) C##Flags::F = V;
  SALVO_SHARED_FLAGS(SALVO_NONE, SALVO_RESET, SALVO_NONE)
#undef SALVO_RESET
#undef SALVO_NONE
}

namespace {
nlohmann::json flagValue(int v) {
  return v;
}
nlohmann::json flagValue(bool v) {
  return v;
}
nlohmann::json flagValue(float v) {
  return v;
}
template <class T>
nlohmann::json flagValue(const Ref<T>& r) {
  // A handle whose object is gone dumps as null, like one never set.
  GameObject* o = r.object();
  return o ? nlohmann::json(o->path()) : nlohmann::json();
}
nlohmann::json flagValue(const Prefab* p) {
  return p ? nlohmann::json(p->resourcePath) : nlohmann::json();
}
nlohmann::json flagValue(const std::shared_ptr<AndroidObject>& a) {
  // A fixed word marks only that the object is set.
  return a ? nlohmann::json("vibrator") : nlohmann::json();
}
}  // namespace

nlohmann::json dumpSharedFlags() {
  nlohmann::json out = nlohmann::json::object();
#define SALVO_NONE(C)
#define SALVO_DUMP(C, F, T, V, M) out[#C "." #F] = flagValue(C##Flags::F);
  SALVO_SHARED_FLAGS(SALVO_NONE, SALVO_DUMP, SALVO_NONE)
#undef SALVO_DUMP
#undef SALVO_NONE
  return out;
}

const std::vector<SharedFlagInfo>& sharedFlagTable() {
  // Built on the first call and kept, so the returned reference stays valid.
  static const std::vector<SharedFlagInfo> table = {
#define SALVO_NONE(C)
#define SALVO_ROW(C, F, T, V, M) {#C "." #F, #T, M},
      SALVO_SHARED_FLAGS(SALVO_NONE, SALVO_ROW, SALVO_NONE)
#undef SALVO_ROW
#undef SALVO_NONE
  };
  return table;
}

}  // namespace salvo
