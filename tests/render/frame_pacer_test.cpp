// The frame pacer on a fake clock: vsync trusted while swaps wait, sleeping to the refresh
// deadline when they do not, no catch-up after a late frame.
#include "platform/render/frame_pacer.h"

#include <gtest/gtest.h>

namespace salvo {
namespace {

TEST(FramePacer, UnknownRefreshIs60HzAndSleepsToEachDeadline) {
  FramePacer p(0, false);
  EXPECT_DOUBLE_EQ(p.period(), 1.0 / 60);
  double t = 100;
  // A frame that takes 4 ms sleeps the rest of the period; deadlines stay a period apart.
  double first = p.presented(t + 0.004);
  EXPECT_NEAR(first, 1.0 / 60, 1e-9);  // the first deadline is a period after the first present
  t = t + 0.004 + first;
  for (int i = 0; i < 5; ++i) {
    double wait = p.presented(t + 0.004);
    EXPECT_NEAR(wait, 1.0 / 60 - 0.004, 1e-9) << i;
    t += 0.004 + wait;
  }
}

TEST(FramePacer, LateFrameStartsTheNextAtOnceWithoutCatchingUp) {
  FramePacer p(60, false);
  double t = 0;
  t += p.presented(t);
  // 50 ms of drawing: three deadlines missed.
  t += 0.050;
  EXPECT_EQ(p.presented(t), 0);
  // The next deadline is a whole period after the late present, not the missed ones.
  EXPECT_NEAR(p.presented(t + 0.002), 1.0 / 60 - 0.002, 1e-9);
}

TEST(FramePacer, EveryNthRefreshSpacesFramesAndGoesBackAtOnce) {
  for (bool vsync : {false, true}) {
    SCOPED_TRACE(vsync ? "vsync" : "sleeping");
    FramePacer p(60, vsync);
    const double period = 1.0 / 60;
    double t = 0;
    t += p.presented(t) + (vsync ? period : 0);  // one full-rate frame
    p.setEveryNth(2);
    for (int i = 0; i < 4; ++i) {
      double wait = p.presented(t + 0.004);
      // Asleep for most of a refresh more than at full rate.
      EXPECT_GT(wait, vsync ? 0.5 * period : period) << i;
      EXPECT_LE(wait, 2 * period) << i;
      t += 0.004 + wait + (vsync ? period : 0);  // the swap waits for the refresh
    }
    EXPECT_EQ(p.vsyncEffective(), vsync);  // half rate is not mistaken for a missing vsync
    p.setEveryNth(1);
    double wait = p.presented(t + 0.004);
    EXPECT_LE(wait, period) << "back to every refresh";
  }
}

TEST(FramePacer, TrustsSwapsThatWaitAndSleepsWhenTheyDoNot) {
  struct Case {
    double refresh, swapInterval;  // seconds between presents the driver gives
    bool vsyncAfter;
  };
  for (Case c : {Case{60, 1.0 / 60, true}, Case{144, 1.0 / 144, true}, Case{60, 0.002, false},
                 Case{60, 1.0 / 30, true}}) {
    FramePacer p(c.refresh, true);
    double t = 0;
    for (int i = 0; i < 30; ++i) {
      t += c.swapInterval;
      double wait = p.presented(t);
      if (p.vsyncEffective()) {
        EXPECT_EQ(wait, 0);
      }
      t += wait;
    }
    EXPECT_EQ(p.vsyncEffective(), c.vsyncAfter) << c.refresh << " " << c.swapInterval;
    if (!c.vsyncAfter) {
      // Now paced: presents a period apart, whatever the swap does.
      double a = t;
      t += 0.002;
      t += p.presented(t);
      t += 0.002;
      t += p.presented(t);
      EXPECT_NEAR(t - a, 2.0 / c.refresh, 0.0025);
    }
  }
}

TEST(FramePacer, AFewEarlySwapsDoNotDropVsync) {
  FramePacer p(60, true);
  double t = 0;
  for (int i = 0; i < 60; ++i) {
    t += i % 5 == 0 ? 0.003 : 1.0 / 60;  // a missed vblank caught up now and then
    p.presented(t);
  }
  EXPECT_TRUE(p.vsyncEffective());
}

TEST(FramePacer, UnchangedFramesWaitForTheDeadlineAndDoNotCountAsSwaps) {
  FramePacer p(60, true);
  double t = 0;
  p.presented(t);
  // Many quick rounds with nothing drawn: each waits out a period, vsync stays trusted.
  for (int i = 0; i < 20; ++i) {
    double wait = p.skipped(t + 0.0005);
    EXPECT_NEAR(wait, 1.0 / 60 - 0.0005, 1e-9);
    t += 0.0005 + wait;
  }
  EXPECT_TRUE(p.vsyncEffective());
  p.reset();
  EXPECT_EQ(p.presented(t + 1), 0);
}

}  // namespace
}  // namespace salvo
