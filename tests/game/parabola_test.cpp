// The return throw's arc.
#include <gtest/gtest.h>

#include "game_support.h"
#include "targets/math_parabola.h"

namespace salvo {
namespace {

TEST(Parabola, ThrowFromTheRingToTheCannon) {
  const Vec3 start{2, 10, 20}, end{0, 3, -35};
  struct Case {
    float t;
    Vec3 at;
  } cases[] = {
      {0, {2, 10, 20}},      {0.25f, {1.5f, 13.5f, 6.25f}}, {0.5f, {1, 13.5f, -7.5f}},
      {1, {0, 3, -35}},      {1.2f, {0, -3.72f, -35}},  // ground track held at the end
      {-0.5f, {2, -11, 20}},  // before the start the rise term is negative too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    gametest::expectNear(MathParabola::Parabola(start, end, 7, c.t), c.at, 1e-4f);
  }
}

TEST(Parabola, TwoDimensionalOverloadFollowsTheSameRules) {
  const Vec2 start{2, 10}, end{-6, 3};
  struct Case {
    float t;
    Vec2 at;
  } cases[] = {{0.25f, {0, 13.5f}}, {0.5f, {-2, 13.5f}}, {1, {-6, 3}}, {1.2f, {-6, -3.72f}}};
  for (const Case& c : cases) {
    Vec2 p = MathParabola::Parabola(start, end, 7, c.t);
    EXPECT_NEAR(p.x, c.at.x, 1e-4f) << c.t;
    EXPECT_NEAR(p.y, c.at.y, 1e-4f) << c.t;
  }
}

}  // namespace
}  // namespace salvo
