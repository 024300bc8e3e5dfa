// Turns its object about its own y axis at a rate that swings between min and max, 0.01 per
// frame.
#pragma once

#include "cannon/rotator_swing.h"
#include "flow/shared_flags.h"

namespace salvo {

class RotatorAc1 : public SwingRotator<RotatorAc1, RotatorAc1Flags> {
  SALVO_COMPONENT(RotatorAc1)
 public:
  static constexpr float kStep = 0.01f;
  // From level index 3 on the scene's speed is remapped (negative speeds stay).
  static float Tame(float v, int levelIndex);
};

}  // namespace salvo
