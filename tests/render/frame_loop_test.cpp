// The frame loop the window and the page both drive, on a scripted clock: how real time turns
// into ticks, what pauses the game, and when an untouched start screen idles.
#include "platform/render/frame_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render_fixture.h"

namespace salvo {
namespace {

struct Looped {
  RenderWorld w;
  double now = 1000;  // seconds on the scripted clock
  FrameLoop loop{w.engine, [this] { return now; }};
  std::vector<std::string> changes;
  Looped() {
    loop.onPauseChange = [this](bool p) {
      changes.push_back(std::string(p ? "paused" : "resumed") +
                        (w.engine.paused() == p ? "" : " (the engine did not follow)"));
    };
  }
  // A frame `seconds` after the last one: the ticks it ran.
  int frame(double seconds) {
    now += seconds;
    long before = w.engine.frameCount();
    loop.frame([this] {
      w.engine.tick();
      return true;
    });
    return static_cast<int>(w.engine.frameCount() - before);
  }
};

TEST(FrameLoop, RealTimeBecomesWholeTicksWithNoBurstAfterAStall) {
  struct Case {
    const char* what;
    std::vector<double> frames;  // seconds between frames
    std::vector<int> ticks;      // the ticks each ran
  };
  const Case cases[] = {
      {"60 Hz frames a little over a tick", {0.017, 0.017, 0.017}, {1, 1, 1}},
      {"120 Hz frames tick every other one", {0.0085, 0.0085, 0.0085, 0.0085}, {0, 1, 0, 1}},
      {"30 Hz frames tick twice", {0.034, 0.034}, {2, 2}},
      {"the remainder is kept", {0.09, 0.012}, {5, 1}},
      {"six at most, and what is left is dropped", {0.11, 0.01}, {6, 0}},
      {"a stall counts a quarter second at most", {10, 0.01}, {6, 0}},
      {"no time, no tick", {0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Looped l;
    std::vector<int> got;
    for (double s : c.frames) got.push_back(l.frame(s));
    EXPECT_EQ(got, c.ticks);
    long sum = 0;
    for (int t : got) sum += t;
    EXPECT_EQ(l.loop.ticks(), sum);
  }
}

TEST(FrameLoop, SteadyTicksGiveAJitteryDisplayOneTickEveryRefresh) {
  // A browser's 60 Hz frame times, a few tenths of a millisecond early or late, with the
  // remainder starting at a tick's edge: by the clock alone some refreshes get no tick and the
  // next two; held steady, every one gets one. Far from 60 Hz the ticks still follow the clock.
  struct Case {
    const char* what;
    double hz, jitter;
    bool steady;
    int zeros, twos;  // refreshes with no tick, with two (-1: any)
    long ticks;       // in all (-1: any)
  };
  const Case cases[] = {
      {"jittered 60 Hz, by the clock", 60, 0.0004, false, -1, -1, -1},
      {"jittered 60 Hz, steady", 60, 0.0004, true, 0, 0, 600},
      {"59.94 Hz, steady: the display's pace", 59.94, 0, true, 0, 0, 600},
      {"50 Hz, steady: by the clock", 50, 0, true, 0, 120, 720},
      {"120 Hz, steady: every other refresh", 120, 0, true, 300, 0, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Looped l;
    l.loop.setSteadyTicks(c.steady);
    l.frame(Engine::kTick - 0.0001);  // the remainder just under a tick's edge
    uint32_t seed = 7;
    int zeros = 0, twos = 0;
    long ticks = 0;
    for (int i = 0; i < 600; ++i) {
      seed = seed * 1664525u + 1013904223u;
      double jitter = c.jitter * ((seed >> 8) / double(1 << 24) * 2 - 1);
      int t = l.frame(1 / c.hz + jitter);
      zeros += t == 0;
      twos += t == 2;
      ticks += t;
    }
    if (c.zeros < 0) {
      EXPECT_GT(zeros + twos, 0) << "the clock alone crosses the edge (or the case shows nothing)";
    } else {
      EXPECT_EQ(zeros, c.zeros);
      EXPECT_EQ(twos, c.twos);
      EXPECT_NEAR(ticks, c.ticks, 1);
    }
  }
}

TEST(FrameLoop, ATickThatSaysStopEndsTheFrameThere) {
  Looped l;
  l.now += 0.09;  // five owed
  int ran = 0;
  l.loop.frame([&] {
    l.w.engine.tick();
    return ++ran < 2;
  });
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(l.loop.ticks(), 2);
}

TEST(FrameLoop, PausesForTheRightReasonsAndNeverCatchesUp) {
  struct Case {
    const char* what;
    bool pauseOnFocusLoss;
    void (FrameLoop::*set)(bool);
    bool overlay;  // instead of `set`
    bool pauses;
  };
  const Case cases[] = {
      {"focus lost, a window beside others", false, &FrameLoop::setFocusLost, false, false},
      {"focus lost, when asked to pause", true, &FrameLoop::setFocusLost, false, true},
      {"minimized", false, &FrameLoop::setMinimized, false, true},
      {"in the background (a hidden page)", false, &FrameLoop::setBackground, false, true},
      {"under an overlay", false, nullptr, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Looped l;
    bool overlay = false;
    l.loop.overlayShowing = [&] { return overlay; };
    l.loop.setPauseOnFocusLoss(c.pauseOnFocusLoss);
    EXPECT_EQ(l.frame(0.01), 0) << "a part of a tick is owed";
    auto set = [&](bool on) {
      if (c.set) {
        (l.loop.*c.set)(on);
      } else {
        overlay = on;
        l.loop.refresh();
      }
    };
    set(true);
    EXPECT_EQ(l.loop.paused(), c.pauses);
    EXPECT_EQ(l.w.engine.paused(), c.pauses);
    set(true);  // said again: no second change
    EXPECT_EQ(l.frame(0.5), c.pauses ? 0 : 6);
    l.now += 30;  // away for a while
    set(false);
    EXPECT_FALSE(l.loop.paused());
    EXPECT_FALSE(l.w.engine.paused());
    const std::vector<std::string> changes =
        c.pauses ? std::vector<std::string>{"paused", "resumed"} : std::vector<std::string>{};
    EXPECT_EQ(l.changes, changes);
    if (c.pauses) {
      // The thirty seconds away are not played; the part of a tick before them still is.
      EXPECT_EQ(l.frame(0.007), 1);
      EXPECT_EQ(l.loop.ticks(), 1);
    }
  }
}

TEST(FrameLoop, TwoReasonsHoldThePauseUntilBothAreGone) {
  Looped l;
  l.loop.setMinimized(true);
  l.loop.setBackground(true);
  l.loop.setMinimized(false);
  EXPECT_TRUE(l.loop.paused());
  EXPECT_TRUE(l.loop.away());
  l.loop.setBackground(false);
  EXPECT_FALSE(l.loop.paused());
  EXPECT_EQ(l.changes, (std::vector<std::string>{"paused", "resumed"}));
}

TEST(FrameLoop, AnUntouchedStartScreenIdlesAtHalfTheRate) {
  struct Case {
    const char* what;
    bool touch, watched, measuring, newScene;
    int after;  // everyNth after six untouched seconds
  };
  const Case cases[] = {
      {"untouched", false, false, false, false, 2},
      {"touched", true, false, false, false, 1},
      {"a script plays along", false, true, false, false, 1},
      {"quality still measures", false, false, true, false, 1},
      {"a new scene starts the wait again", false, false, false, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Looped l;
    EXPECT_EQ(l.loop.everyNth(c.watched, c.measuring), 1);
    l.now += 4;
    EXPECT_EQ(l.loop.everyNth(c.watched, c.measuring), 1) << "four seconds is not idle yet";
    if (c.touch) l.loop.touched();
    if (c.newScene) {
      ASSERT_TRUE(l.w.engine.loadSceneNow(0));
    }
    l.now += 2;
    EXPECT_EQ(l.loop.everyNth(c.watched, c.measuring), c.after);
  }
}

}  // namespace
}  // namespace salvo
