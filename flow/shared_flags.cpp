#include "flow/shared_flags.h"

#include "platform/core/object.h"
#include "platform/core/scene.h"

namespace salvo {

// One table drives both the reset and the dump, so a new flag cannot be left out of either.
#define SALVO_FLAGS(X)                     \
  X(AdsScr, shieldnumbertext, nullptr)     \
  X(AdsScr, nshield, 0)                    \
  X(AdsScr, ballcheck, false)              \
  X(AdsScr, k, true)                       \
  X(AdsScr, m, true)                       \
  X(AdsScr, rewflag, true)                 \
  X(BoxScript, fsh, true)                  \
  X(BoxScript, p, 1)                       \
  X(ButtonShield, f, false)                \
  X(ButtonShield, check, true)             \
  X(ButtonShield, n, false)                \
  X(ButtonShield, shieldusedcount, 0)      \
  X(ButtonShield, addwatchrecovercount, 0) \
  X(ButtonShield, duck, 0)                 \
  X(CannonButtonBlock, donate, 0)          \
  X(CannonScript, check5, false)           \
  X(CubeScript, sec, 0.09f)                \
  X(CubeScript, sec1, 3.2f)                \
  X(CubeScript, loaded, false)             \
  X(CubeScript, checklevel, 101)           \
  X(CubeScript, f, false)                  \
  X(EasyVibro, vibrator, nullptr)          \
  X(Game, restartlevel, true)              \
  X(Game, attemptnumber, 1)                \
  X(Green, x, 0)                           \
  X(Green, combo, 0)                       \
  X(Green, count, 0)                       \
  X(Green, check3, 0)                      \
  X(Green, check6, false)                  \
  X(Return1, k, 0)                         \
  X(Rotator, check, true)                  \
  X(RotatorAc, check, true)                \
  X(RotatorAc1, check, true)               \
  X(ScoreBar, hit, 0)                      \
  X(ScoreBar, hit1, 0)                     \
  X(Settings, menuSettings, nullptr)       \
  X(Settings, mu, 0)                       \
  X(Settings, vi, 0)                       \
  X(Settings, mut, false)                  \
  X(Settings, vibr, false)                 \
  X(Test1, flag, false)                    \
  X(Test1, checkball, false)               \
  X(Test1, check7, false)                  \
  X(Test1, checkball1, false)              \
  X(Test1, check8, false)                  \
  X(Test1, check4, false)                  \
  X(Test1, bonus, 0)                       \
  X(TextController, canvas, nullptr)       \
  X(TextController, popUpText, nullptr)    \
  X(TextController, combotext, nullptr)    \
  X(TextController, xtext, nullptr)

void resetSharedFlags() {
#define SALVO_RESET(C, F, V) C##Flags::F = V;
  SALVO_FLAGS(SALVO_RESET)
#undef SALVO_RESET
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
nlohmann::json flagValue(GameObject* o) {
  return alive(o) ? nlohmann::json(o->path()) : nlohmann::json();
}
nlohmann::json flagValue(const Prefab* p) {
  return p ? nlohmann::json(p->resourcePath) : nlohmann::json();
}
nlohmann::json flagValue(TextLabel* t) {
  return t ? nlohmann::json("TextLabel") : nlohmann::json();
}
nlohmann::json flagValue(const std::shared_ptr<AndroidObject>& a) {
  return a ? nlohmann::json("vibrator") : nlohmann::json();
}
}  // namespace

nlohmann::json dumpSharedFlags() {
  nlohmann::json out = nlohmann::json::object();
#define SALVO_DUMP(C, F, V) out[#C "." #F] = flagValue(C##Flags::F);
  SALVO_FLAGS(SALVO_DUMP)
#undef SALVO_DUMP
  return out;
}

}  // namespace salvo
