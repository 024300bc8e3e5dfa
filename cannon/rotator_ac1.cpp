#include "cannon/rotator_ac1.h"

#include "cannon/rotator_swing.h"
#include "platform/core/engine.h"

namespace salvo {

SALVO_CLASS(RotatorAc1, Component) {
  c.field("speed", &RotatorAc1::speed);
  c.field("max", &RotatorAc1::max);
  c.field("min", &RotatorAc1::min);
  c.field("check5", &RotatorAc1::check5);
}

float RotatorAc1::Tame(float v, int levelIndex) {
  if (levelIndex < 3) return v;
  if (v > 0 && v <= 2) return 1;
  if (v > 2.8f && v <= 4) v = v - 1.8f;
  if (v > 2 && v <= 2.8f) return 1.8f;
  if (v > 4) v = v - 2.3f;
  return v;
}

void RotatorAc1::onStart() {
  speed = Tame(speed, engine().activeSceneIndex());
}

void RotatorAc1::update() {
  // The turn uses the speed from before this frame's swing step.
  if (check) transform().rotate({0, speed, 0});
  swingStep(speed, check5, min, max, kStep);
}

}  // namespace salvo
