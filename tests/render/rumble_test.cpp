// On the android profile a vibration also rumbles a connected game controller.
#include <SDL2/SDL.h>

#include <cstdlib>
#include <vector>

#include "platform/device/device.h"
#include "platform/input/controller_rumble.h"
#include "tests/render/render_fixture.h"
#include "tests/support/temp_dir.h"

namespace salvo {

// Asks the vibrator stand-in for one vibration in its third frame.
class BuzzProbe : public Component {
  SALVO_COMPONENT(BuzzProbe)
 public:
  std::string kind = "vibrate";
  int frames = 0;
  void update() override {
    // Acts in the third frame alone, so one run asks for one vibration however many ticks follow.
    if (++frames != 3) return;
    DeviceServices* dev = engine().services().device;
    if (kind == "standard") {
      dev->standardVibration();
      return;
    }
    // The route game code takes on Android: the current activity hands out the vibrator service,
    // which is asked for 25 milliseconds.
    auto activity = dev->androidClass(kPlayerActivityClass)->getStatic("currentActivity");
    activity->callObject("getSystemService", "vibrator")->callVoid("vibrate", int64_t{25});
  }
};

SALVO_CLASS(BuzzProbe, Component) {}

namespace {

std::vector<std::pair<Uint16, Uint16>> rumbles;

// SDL calls this in place of a real motor. Returning 0 reports success.
int onRumble(void*, Uint16 low, Uint16 high) {
  rumbles.emplace_back(low, high);
  return 0;
}

TEST(Rumble, TheVibratorRumblesAControllerAndTheStandardVibrationDoesNot) {
  // Set before SDL's video starts, since the driver is chosen at that point.
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  desc.name = "test pad";
  desc.Rumble = onRumble;
  int index = SDL_JoystickAttachVirtualEx(&desc);
  ASSERT_GE(index, 0) << SDL_GetError();

  for (const char* kind : {"vibrate", "standard"}) {
    SCOPED_TRACE(kind);
    rumbles.clear();
    test::TempDir dir;
    RenderWorld w;
    auto device = makeDevice({Platform::kAndroid, dir.path(), true});
    // Wired as the app wires it: the vibrator's motor is the controllers' rumble.
    ControllerRumble pads;
    // The sink refers to pads, which lives until the end of this pass and so outlasts runWindow.
    device->setRumbleSink([&pads](int64_t ms) { pads.rumble(ms); });
    w.engine.services().device = device.get();
    w.camera();
    w.engine.createObject("Buzz")->add<BuzzProbe>()->kind = kind;
    WindowOptions o;
    o.maxTicks = 12;
    ASSERT_EQ(runWindow(w.engine, o), 0);
    // The device is destroyed before the world, so the engine must not keep its pointer.
    w.engine.services().device = nullptr;
    bool strong = false;
    // A call with both motors at zero stops the rumble and does not count.
    for (auto [low, high] : rumbles) strong = strong || (low > 0 && high > 0);
    EXPECT_EQ(strong, std::string(kind) == "vibrate");
  }
  // The virtual pad is removed while the subsystem that owns it is still running.
  SDL_JoystickDetachVirtual(index);
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

}  // namespace
}  // namespace salvo
