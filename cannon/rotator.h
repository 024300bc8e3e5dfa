// Turns its object about its own y axis at a constant rate (degrees per frame).
#pragma once

#include <cstdint>

#include "flow/shared_flags.h"
#include "platform/core/math.h"
#include "platform/core/reflect.h"

namespace salvo {

class Rotator : public Component, public RotatorFlags {
  SALVO_COMPONENT(Rotator)
 public:
  float speed = 0;

  // The later levels play calmer: the scene's speed is remapped on level indexes 3 to 29.
  static float Tame(float v, int levelIndex);

  void onStart() override;
  void update() override;

 private:
  // This frame's turn, made again only when the speed changes (to the bit).
  bool turnMade_ = false;
  uint32_t turnSpeed_ = 0;
  Quat turn_;
};

}  // namespace salvo
