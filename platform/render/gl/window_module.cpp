#include "platform/render/gl/window_module.h"

#include "platform/core/module.h"
#include "platform/input/controller_rumble.h"
#include "platform/render/gl/video_ad_overlay.h"

namespace salvo {
namespace {

std::unique_ptr<WindowOverlay> videoAdOverlay(WindowAds& ads, const std::string& contentDir) {
  return std::make_unique<gl::VideoAdOverlay>(ads, contentDir);
}

std::function<void(int64_t)> controllerRumble() {
  auto pads = std::make_shared<ControllerRumble>();
  // The captured pointer keeps the ControllerRumble alive until the last copy of the returned
  // function is gone.
  return [pads](int64_t ms) { pads->rumble(ms); };
}

const WindowModule kModule{&runWindow, &renderScreenshot, &makeMixerAudio, &videoAdOverlay,
                           &controllerRumble};

}  // namespace
}  // namespace salvo

SALVO_MODULE_STAMP

SALVO_MODULE_ENTRY const salvo::WindowModule* salvo_window_module() {
  return &salvo::kModule;
}
