// The arc of the catch ring's return throw.
#pragma once

#include "platform/core/math.h"

namespace salvo {

class MathParabola {
 public:
  // The point at t of an arc from start to end that rises `height` above the straight line
  // at its middle. The ground track follows t clamped to 0..1; the rise uses t as given, so
  // past 1 the point sinks below the end.
  static Vec3 Parabola(Vec3 start, Vec3 end, float height, float t);
  static Vec2 Parabola(Vec2 start, Vec2 end, float height, float t);
};

}  // namespace salvo
