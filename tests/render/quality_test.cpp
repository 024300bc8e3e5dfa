// The graphics quality setting and auto's steps, on a fake clock: frames are "presented" at
// chosen times, so what auto decides depends on nothing but those times.
#include "platform/render/quality.h"

#include <gtest/gtest.h>

#include <functional>

namespace salvo {
namespace {

constexpr double kPeriod = 1.0 / 60;

// Presents frames until `seconds` of fake time have passed; each takes cost(step) seconds
// (never less than the refresh period: the pacer waits for it). Returns the steps taken.
std::vector<int> play(QualityGovernor& g, double seconds, const std::function<double(int)>& cost) {
  std::vector<int> steps{g.step()};
  double t = 0;
  bool first = true;
  while (t < seconds) {
    t += std::max(kPeriod, cost(g.step()));
    if (g.presented(t, !first)) steps.push_back(g.step());
    first = false;
  }
  return steps;
}

TEST(Quality, NamesAndStoredValues) {
  for (auto [name, setting, stored] :
       {std::tuple{"auto", QualitySetting::kAuto, 0}, std::tuple{"high", QualitySetting::kHigh, 1},
        std::tuple{"low", QualitySetting::kLow, 2}}) {
    QualitySetting q = QualitySetting::kHigh;
    EXPECT_TRUE(parseQuality(name, q));
    EXPECT_EQ(q, setting);
    EXPECT_STREQ(qualityName(setting), name);
    EXPECT_EQ(qualityFromStored(stored), setting);
    EXPECT_EQ(static_cast<int>(setting), stored);
  }
  QualitySetting q = QualitySetting::kLow;
  EXPECT_FALSE(parseQuality("ultra", q));
  EXPECT_FALSE(parseQuality("High", q));
  EXPECT_EQ(q, QualitySetting::kLow);
  // A damaged or future value plays safe.
  EXPECT_EQ(qualityFromStored(7), QualitySetting::kAuto);
  EXPECT_EQ(qualityFromStored(-1), QualitySetting::kAuto);
}

TEST(Quality, StepsGoFromSoftShadowsToNoneToLowerResolution) {
  QualityStep high = qualityStep(kHighStep), low = qualityStep(kLowStep);
  EXPECT_GT(high.shadowMapSize, 0);
  EXPECT_TRUE(high.softShadows);
  EXPECT_EQ(high.resolutionScale, 1);
  EXPECT_EQ(low.shadowMapSize, 0);
  EXPECT_EQ(low.resolutionScale, 1);
  QualityStep last = qualityStep(kLastStep);
  EXPECT_EQ(last.shadowMapSize, 0);
  EXPECT_LT(last.resolutionScale, qualityStep(kLastStep - 1).resolutionScale);
  EXPECT_LT(qualityStep(kLastStep - 1).resolutionScale, 1);
  // Each step costs no more than the one before.
  for (int s = 1; s <= kLastStep; ++s) {
    QualityStep a = qualityStep(s - 1), b = qualityStep(s);
    EXPECT_LE(b.shadowMapSize, a.shadowMapSize) << s;
    EXPECT_LE(b.softShadows, a.softShadows) << s;
    EXPECT_LE(b.resolutionScale, a.resolutionScale) << s;
    EXPECT_FALSE(a.shadowMapSize == b.shadowMapSize && a.softShadows == b.softShadows &&
                 a.resolutionScale == b.resolutionScale)
        << "step " << s << " changes something";
  }
}

TEST(Quality, FixedSettingsNeverChange) {
  for (QualitySetting s : {QualitySetting::kHigh, QualitySetting::kLow}) {
    QualityGovernor g(s, kPeriod);
    EXPECT_FALSE(g.measuring());
    auto steps = play(g, 10, [](int) { return 0.2; });  // 5 fps
    EXPECT_EQ(steps, std::vector<int>{s == QualitySetting::kHigh ? kHighStep : kLowStep});
  }
}

TEST(Quality, AutoKeepsHighWhenFramesFitAndStopsMeasuring) {
  QualityGovernor g(QualitySetting::kAuto, kPeriod);
  EXPECT_TRUE(g.measuring());
  EXPECT_EQ(play(g, 3, [](int) { return 0.004; }), std::vector<int>{kHighStep});
  EXPECT_FALSE(g.measuring()) << "decided within the first seconds";
  // Later slow frames (another app busy) do not change a decided step.
  EXPECT_EQ(play(g, 5, [](int) { return 0.1; }), std::vector<int>{kHighStep});
}

TEST(Quality, AutoStepsDownUntilTheFrameFits) {
  struct Case {
    const char* what;
    std::function<double(int)> cost;
    std::vector<int> steps;
  };
  const std::vector<Case> cases = {
      // Frames that fit once the shadows are hard.
      {"hard shadows fit", [](int s) { return s == 0 ? 0.025 : 0.012; }, {0, 1}},
      // Fits only without shadows.
      {"no shadows fit", [](int s) { return s < 2 ? 0.03 : 0.015; }, {0, 1, 2}},
      // Never fits: down to the last step and no further.
      {"nothing fits", [](int) { return 0.05; }, {0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    QualityGovernor g(QualitySetting::kAuto, kPeriod);
    EXPECT_EQ(play(g, 20, c.cost), c.steps) << c.what;
    EXPECT_FALSE(g.measuring()) << c.what;
  }
}

TEST(Quality, AutoIgnoresStallsAndTheTimeAwayAndWaitsForNewShadersToSettle) {
  QualityGovernor g(QualitySetting::kAuto, kPeriod);
  double t = 0;
  g.presented(t, false);
  // One long stall in every eight frames (a page fault, a busy neighbour): still fits.
  for (int i = 1; i < 200 && g.measuring(); ++i) {
    t += i % 8 == 0 ? 0.1 : kPeriod;
    EXPECT_FALSE(g.presented(t, true));
  }
  EXPECT_EQ(g.step(), kHighStep);

  // Slow presents that follow a skipped or paused frame do not count.
  QualityGovernor h(QualitySetting::kAuto, kPeriod);
  t = 0;
  for (int i = 0; i < 400; ++i) {
    t += 0.2;
    EXPECT_FALSE(h.presented(t, false));
  }
  EXPECT_EQ(h.step(), kHighStep);
  EXPECT_TRUE(h.measuring());

  // Right after a step down, half a second of slow frames (shaders being built) is not held
  // against the new step.
  QualityGovernor k(QualitySetting::kAuto, kPeriod);
  t = 0;
  k.presented(t, false);
  while (k.step() == kHighStep) k.presented(t += 0.03, true);
  double changed = t;
  while (t < changed + 0.45) EXPECT_FALSE(k.presented(t += 0.1, true));
  while (k.measuring()) k.presented(t += kPeriod, true);
  EXPECT_EQ(k.step(), 1);
}

}  // namespace
}  // namespace salvo
