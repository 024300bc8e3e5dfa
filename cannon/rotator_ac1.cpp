/*
 * Supplies the speed remap that SwingRotator applies once on start.
 */
#include "cannon/rotator_ac1.h"

namespace salvo {

SALVO_CLASS(RotatorAc1, Component) {
  RotatorAc1::describe(c);
}

float RotatorAc1::Tame(float v, int levelIndex) {
  if (levelIndex < 3) return v;
  if (v > 0 && v <= 2) return 1;
  if (v > 2.8f && v <= 4) v = v - 1.8f;
  // Sees the remapped value too: 4 becomes 2.2, then 1.8.
  if (v > 2 && v <= 2.8f) return 1.8f;
  if (v > 4) v = v - 2.3f;
  return v;
}

}  // namespace salvo
