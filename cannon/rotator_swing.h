// The swing of the oscillating rotators, shared by RotatorAc and RotatorAc1.
#pragma once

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

}  // namespace salvo
