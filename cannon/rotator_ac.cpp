#include "cannon/rotator_ac.h"

#include "cannon/rotator_swing.h"
#include "platform/core/engine.h"

namespace salvo {

SALVO_CLASS(RotatorAc, Component) {
  c.field("speed", &RotatorAc::speed);
  c.field("max", &RotatorAc::max);
  c.field("min", &RotatorAc::min);
  c.field("check5", &RotatorAc::check5);
}

float RotatorAc::Tame(float v, int levelIndex) {
  if (levelIndex < 3) return v;
  if (v > 0 && v <= 2)
    v = 1;
  else if (v > 2 && v <= 2.8f)
    v = 1.8f;
  else if (v > 2.8f && v <= 4)
    v = v - 1.8f;
  if (v > 4) v = v - 2.3f;
  return v;
}

void RotatorAc::onStart() {
  speed = Tame(speed, engine().activeSceneIndex());
}

void RotatorAc::update() {
  // The turn uses the speed from before this frame's swing step.
  if (check) transform().rotate({0, speed, 0});
  swingStep(speed, check5, min, max, kStep);
}

}  // namespace salvo
