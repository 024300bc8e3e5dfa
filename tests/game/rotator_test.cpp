// Rotating level parts: the speed taming by level index and the swing of the oscillating
// rotators, frame by frame.
#include <gtest/gtest.h>

#include <cmath>

#include "cannon/rotator.h"
#include "cannon/rotator_ac.h"
#include "cannon/rotator_ac1.h"
#include "game_support.h"

namespace salvo {
namespace {

using gametest::World;

struct TameCase {
  float v;
  float rotator;  // on level index 3
  float ac;
  float ac1;
};

TEST(RotatorTaming, TableOnLevelIndexThree) {
  const TameCase cases[] = {
      {10, 7.7f, 7.7f, 7.7f},     // v > 4
      {3.9f, 1.8f, 2.1f, 1.8f},   // above 3.8: RotatorAc keeps v - 1.8
      {4, 1.8f, 2.2f, 1.8f},      //
      {3, 1.2f, 1.2f, 1.2f},      // 2.8 < v <= 3.8
      {3.8f, 2, 2, 2},            // v - 1.8 is 2 exactly in single precision: kept
      {2.5f, 1.8f, 1.8f, 1.8f},   // 2 < v <= 2.8
      {2.8f, 1.8f, 1.8f, 1.8f},   //
      {1.5f, 1, 1, 1},            // 0 < v <= 2
      {2, 1, 1, 1},               //
      {0, 0, 0, 0},               //
      {-1.5f, -1, -1.5f, -1.5f},  // only Rotator tames negative speeds
      {-2, -1, -2, -2},           //
      {-2.5f, -1.8f, -2.5f, -2.5f},
      {-3, -1.2f, -3, -3},
      {-4, -2.2f, -4, -4},
      {-6, -3.7f, -6, -6},
  };
  for (const TameCase& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_FLOAT_EQ(Rotator::Tame(c.v, 3), c.rotator);
    EXPECT_FLOAT_EQ(RotatorAc::Tame(c.v, 3), c.ac);
    EXPECT_FLOAT_EQ(RotatorAc1::Tame(c.v, 3), c.ac1);
  }
}

TEST(RotatorTaming, LevelIndexRanges) {
  for (int index : {0, 1, 2}) {
    EXPECT_FLOAT_EQ(Rotator::Tame(3, index), 3);
    EXPECT_FLOAT_EQ(RotatorAc::Tame(3, index), 3);
    EXPECT_FLOAT_EQ(RotatorAc1::Tame(3, index), 3);
  }
  EXPECT_FLOAT_EQ(Rotator::Tame(3, 29), 1.2f);
  for (int index : {30, 57, 99}) {
    EXPECT_FLOAT_EQ(Rotator::Tame(3, index), 3) << "Rotator tames only up to index 29";
    EXPECT_FLOAT_EQ(RotatorAc::Tame(3, index), 1.2f);
    EXPECT_FLOAT_EQ(RotatorAc1::Tame(4, index), 1.8f);
  }
}

// A scene with the three rotators, opened at a chosen build index.
struct SpinWorld : World {
  explicit SpinWorld(int index) : World(gametest::fixtures("designs")) {
    EXPECT_TRUE(openFixture("designs/rotators.json", index));
  }
  float angleAboutY(const std::string& path) {
    // The part's own y axis stays put; its x axis turns in the xz plane.
    Quat q = obj(path).transform.localRotation;
    Vec3 x = q.rotate({1, 0, 0});
    return std::atan2(-x.z, x.x) / kDeg2Rad;
  }
};

TEST(RotatorTurning, TamesOnStartAndTurnsBySpeedEachFrame) {
  SpinWorld w(3);
  w.run(1);
  auto* r = w.obj("Spin").get<Rotator>();
  EXPECT_FLOAT_EQ(r->speed, 1.2f);  // 3 on level index 3
  EXPECT_NEAR(w.angleAboutY("Spin"), 1.2f, 1e-3f);
  w.run(9);
  EXPECT_NEAR(w.angleAboutY("Spin"), 12.0f, 1e-2f);
  // Degrees per frame whatever the time scale: the rate is not scaled by elapsed time.
  w.engine().setTimeScale(2.5f);
  w.run(10);
  EXPECT_NEAR(w.angleAboutY("Spin"), 24.0f, 1e-2f);

  // The class switch stops every constant rotator.
  RotatorFlags::check = false;
  w.run(5);
  EXPECT_NEAR(w.angleAboutY("Spin"), 24.0f, 1e-2f);
  RotatorFlags::check = true;
  // A speed set while it turns holds from the next frame, backwards too.
  r->speed = -2;
  w.run(3);
  EXPECT_NEAR(w.angleAboutY("Spin"), 18.0f, 1e-2f);

  SpinWorld low(1);
  low.run(1);
  EXPECT_FLOAT_EQ(low.obj("Spin").get<Rotator>()->speed, 3);
}

TEST(RotatorSwing, RotatorAcSequenceNeverReachesMax) {
  SpinWorld w(0);
  auto* ac = w.obj("Swing").get<RotatorAc>();  // speed 0.5, min 0, max 1
  // Single precision: 0.1 below 0.1 lands a hair above 0, so the first value at or below
  // min is -0.1, held one frame.
  const float expected[] = {0.6f, 0.7f, 0.8f, 0.9f, 0.9f, 0.8f,  0.7f, 0.6f, 0.5f,
                            0.4f, 0.3f, 0.2f, 0.1f, 0.0f, -0.1f, 0.0f, 0.1f, 0.2f};
  float turned = 0;
  float before = ac->speed;
  for (float e : expected) {
    w.run(1);
    turned += before;  // each turn uses the speed from before the frame's swing step
    EXPECT_NEAR(ac->speed, e, 1e-5f);
    EXPECT_LT(ac->speed, 1.0f);
    before = ac->speed;
  }
  EXPECT_NEAR(w.angleAboutY("Swing"), turned, 1e-2f);
}

TEST(RotatorSwing, RotatorAc1StepsByAHundredth) {
  SpinWorld w(0);
  auto* ac1 = w.obj("Drift").get<RotatorAc1>();  // speed 1.95, min 1.9, max 2
  const float expected[] = {1.96f, 1.97f, 1.98f, 1.99f, 1.99f, 1.98f, 1.97f, 1.96f, 1.95f,
                            1.94f, 1.93f, 1.92f, 1.91f, 1.90f, 1.89f, 1.90f, 1.91f};
  for (float e : expected) {
    w.run(1);
    EXPECT_NEAR(ac1->speed, e, 1e-4f);
  }
}

TEST(RotatorSwing, StartingAtMaxInTheRisingPhaseNeverChanges) {
  SpinWorld w(0);
  auto* stuck = w.obj("Stuck").get<RotatorAc>();  // speed 3, min 1, max 3
  w.run(30);
  EXPECT_FLOAT_EQ(stuck->speed, 3);
  EXPECT_TRUE(stuck->check5);
  EXPECT_NEAR(w.angleAboutY("Stuck"), 90, 1e-2f);
}

TEST(RotatorSwing, SwingRunsWithTheSwitchOff) {
  SpinWorld w(0);
  RotatorAcFlags::check = false;
  auto* ac = w.obj("Swing").get<RotatorAc>();
  w.run(3);
  EXPECT_NEAR(ac->speed, 0.8f, 1e-5f);
  EXPECT_NEAR(w.angleAboutY("Swing"), 0, 1e-4f);
}

}  // namespace
}  // namespace salvo
