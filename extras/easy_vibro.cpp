#include "extras/easy_vibro.h"

#include "platform/core/engine.h"
#include "platform/device/device.h"

namespace salvo {
namespace {

AndroidObject* service(Engine& engine) {
  if (!EasyVibro::vibrator) {
    DeviceServices* device = engine.services().device;
    std::shared_ptr<AndroidObject> player =
        device ? device->androidClass(kPlayerActivityClass) : nullptr;
    std::shared_ptr<AndroidObject> activity =
        player ? player->getStatic("currentActivity") : nullptr;
    if (activity) EasyVibro::vibrator = activity->callObject("getSystemService", "vibrator");
  }
  return EasyVibro::vibrator.get();
}

}  // namespace

bool EasyVibro::HasVibrator(Engine& engine) {
  AndroidObject* v = service(engine);
  return v && v->callBool("hasVibrator");
}

void EasyVibro::Vibrate(Engine& engine, int64_t time) {
  if (HasVibrator(engine)) vibrator->callVoid("vibrate", time);
}

void EasyVibro::Vibrate(Engine& engine, const std::vector<int64_t>& pattern, int repeate) {
  if (HasVibrator(engine)) vibrator->callVoid("vibrate", pattern, repeate);
}

void EasyVibro::Cancel(Engine& engine) {
  if (HasVibrator(engine)) vibrator->callVoid("cancel");
}

}  // namespace salvo
