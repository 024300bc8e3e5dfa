/*
 * Supplies the speed remap that SwingRotator applies once on start.
 */
#include "cannon/rotator_ac.h"

namespace salvo {

SALVO_CLASS(RotatorAc, Component) {
  RotatorAc::describe(c);
}

float RotatorAc::Tame(float v, int levelIndex) {
  if (levelIndex < 3) return v;
  // One band applies: 4 becomes 2.2 and stays there.
  if (v > 0 && v <= 2)
    v = 1;
  else if (v > 2 && v <= 2.8f)
    v = 1.8f;
  else if (v > 2.8f && v <= 4)
    v = v - 1.8f;
  if (v > 4) v = v - 2.3f;
  return v;
}

}  // namespace salvo
