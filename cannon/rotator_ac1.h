// Turns its object about its own y axis at a rate that swings between min and max, 0.01 per
// frame.
#pragma once

#include "flow/shared_flags.h"
#include "platform/core/reflect.h"

namespace salvo {

class RotatorAc1 : public Component, public RotatorAc1Flags {
  SALVO_COMPONENT(RotatorAc1)
 public:
  float speed = 0;
  float max = 0;
  float min = 0;
  bool check5 = true;  // rising

  static constexpr float kStep = 0.01f;
  // From level index 3 on the scene's speed is remapped (negative speeds stay).
  static float Tame(float v, int levelIndex);

  void onStart() override;
  void update() override;
};

}  // namespace salvo
