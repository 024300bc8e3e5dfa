#include "cannon/move_camera.h"

#include "cannon/cannon_designs.h"
#include "flow/shared_flags.h"
#include "platform/core/engine.h"
#include "platform/device/device.h"
#include "platform/render/render.h"
#include "extras/easy_vibro.h"

namespace salvo {

SALVO_CLASS(MoveCamera, Component) {
  c.method("LeftArrow", &MoveCamera::LeftArrow);
  c.method("RightArrow", &MoveCamera::RightArrow);
}

namespace {

void show(const ObjectRef& o, bool on) {
  if (o) o->setActive(on);
}

}  // namespace

void MoveCamera::onStart() {
  choosecannon = engine().find("ChooseCannon");
  secondcamera = choosecannon ? choosecannon->findChild("SecondCamera") : nullptr;
  seccam = secondcamera ? secondcamera->get<Camera>() : nullptr;
  canvascannon = engine().find("CanvasCannon");
  leftarrow = canvascannon ? canvascannon->findChild("leftarrow") : nullptr;
  rightarrow = canvascannon ? canvascannon->findChild("rightarrow") : nullptr;
  // update does nothing while the chooser camera is off, so this holds the left arrow's state
  // until then.
  show(leftarrow, false);
}

void MoveCamera::update() {
  if (!seccam || !seccam->enabled() || !secondcamera) return;
  // Both tests below are exact, so kStopStep has to carry the camera onto the end stops' very
  // values for an arrow to hide.
  float z = secondcamera->transform.position().z;
  // The hidden arrow at an end stop is the only bound on the camera.
  show(leftarrow, z != kFirstStop);
  show(rightarrow, z != kLastStop);
}

void MoveCamera::LeftArrow() {
  step(-kStopStep);
}

void MoveCamera::RightArrow() {
  step(kStopStep);
}

// Moves without a range check; x and y stay as they are.
void MoveCamera::step(float dz) {
  if (secondcamera) {
    Vec3 p = secondcamera->transform.position();
    secondcamera->transform.setPosition({p.x, p.y, p.z + dz});
  }
  DeviceServices* device = engine().services().device;
  if (device && device->platform() == Platform::kAndroid && SettingsFlags::vibr)
    EasyVibro::Vibrate(engine(), 20);
}

}  // namespace salvo
