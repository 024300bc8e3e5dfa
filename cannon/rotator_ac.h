// Turns its object about its own y axis at a rate that swings between min and max, 0.1 per
// frame.
#pragma once

#include "cannon/rotator_swing.h"
#include "flow/shared_flags.h"

namespace salvo {

class RotatorAc : public SwingRotator<RotatorAc, RotatorAcFlags> {
  SALVO_COMPONENT(RotatorAc)
 public:
  static constexpr float kStep = 0.1f;
  // From level index 3 on the scene's speed is remapped (negative speeds stay).
  static float Tame(float v, int levelIndex);
};

}  // namespace salvo
