// The oscillating rotators (RotatorAc, RotatorAc1): one implementation, parameterised by the
// class's own swing step, taming and shared flags.
#pragma once

#include "platform/core/engine.h"
#include "platform/core/reflect.h"

namespace salvo {

// One frame's swing: while rising, up by `step` and turn to falling on reaching `max`; then,
// with the new speed and phase, while falling, down by `step` and turn to rising on reaching
// `min`. So the frame that reaches `max` goes straight back down and `max` is never kept.
inline void swingStep(float& speed, bool& rising, float min, float max, float step) {
  if (speed < max && rising) {
    speed = speed + step;
    if (speed >= max) rising = false;
  }
  if (speed > min && !rising) {
    speed = speed - step;
    if (speed <= min) rising = true;
  }
}

// Turns its object about its own y axis at a rate that swings between min and max by
// Self::kStep a frame; Self::Tame remaps the scene's speed by the level index on start.
template <class Self, class Flags>
class SwingRotator : public Component, public Flags {
 public:
  float speed = 0;
  float max = 0;
  float min = 0;
  bool check5 = true;  // rising

  void onStart() override { speed = Self::Tame(speed, this->engine().activeSceneIndex()); }
  void update() override {
    // The turn uses the speed from before this frame's swing step.
    if (Flags::check) this->transform().rotate({0, speed, 0});
    swingStep(speed, check5, min, max, Self::kStep);
  }

  // The fields a scene may set, for the class's table.
  template <class Builder>
  static void describe(Builder& c) {
    c.field("speed", &SwingRotator::speed);
    c.field("max", &SwingRotator::max);
    c.field("min", &SwingRotator::min);
    c.field("check5", &SwingRotator::check5);
  }
};

}  // namespace salvo
