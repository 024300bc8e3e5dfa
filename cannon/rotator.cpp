#include "cannon/rotator.h"

#include <cstring>

#include "platform/core/engine.h"

namespace salvo {

SALVO_CLASS(Rotator, Component) {
  c.field("speed", &Rotator::speed);
}

float Rotator::Tame(float v, int levelIndex) {
  if (levelIndex < 3 || levelIndex > 29) return v;
  if (v > 0 && v <= 2)
    v = 1;
  else if (v >= -2 && v < 0)
    v = -1;
  else if (v > 2.8f && v <= 4)
    v = v - 1.8f;

  if (v > 2 && v <= 2.8f) {
    v = 1.8f;
  } else if (v >= -2.8f && v < -2) {
    v = -1.8f;
  } else {
    if (v >= -4 && v < -2.8f) v = v + 1.8f;
    if (v > 4) v = v - 2.3f;
    if (v < -4) v = v + 2.3f;
  }
  return v;
}

void Rotator::onStart() {
  speed = Tame(speed, engine().activeSceneIndex());
}

void Rotator::update() {
  // Degrees per frame, not per second: the rate follows the frame, not the clock.
  // The turn is kept from frame to frame.
  if (!check) return;
  uint32_t bits;
  std::memcpy(&bits, &speed, sizeof bits);
  if (!turnMade_ || bits != turnSpeed_) {
    turn_ = Quat::fromEuler({0, speed, 0});
    turnSpeed_ = bits;
    turnMade_ = true;
  }
  transform().rotateBy(turn_);
}

}  // namespace salvo
