/*
 * Finds a point on an arc by adding a parabolic rise to the straight line from start to end, in
 * three or two dimensions.
 */
#include "targets/math_parabola.h"

#include <algorithm>

namespace salvo {

namespace {
// Equals 4 * height * t * (1 - t): zero at t = 0 and 1, and with height 3 it peaks at 6 - 3 = 3
// for t = 0.5.
float rise(float height, float t) {
  return (4 * height) * t + ((-4 * height) * t) * t;
}
}  // namespace

Vec3 MathParabola::Parabola(Vec3 start, Vec3 end, float height, float t) {
  float s = std::clamp(t, 0.0f, 1.0f);
  float x = start.x + (end.x - start.x) * s;
  float z = start.z + (end.z - start.z) * s;
  // The rise takes t unclamped, so past 1 the point keeps falling while x and z rest at the end.
  float y = rise(height, t) + start.y + (end.y - start.y) * s;
  return {x, y, z};
}

Vec2 MathParabola::Parabola(Vec2 start, Vec2 end, float height, float t) {
  float s = std::clamp(t, 0.0f, 1.0f);
  float x = start.x + (end.x - start.x) * s;
  float y = rise(height, t) + start.y + (end.y - start.y) * s;
  return {x, y};
}

}  // namespace salvo
