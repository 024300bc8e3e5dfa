// The input-to-screen meter on the real game: level 1 in a game host, presses fired by the
// scripted input, frames on a scripted clock (one tick a frame, drawn 5 ms and shown 10 ms
// into it).
#include "platform/render/input_latency.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/wiring/game_host.h"
#include "flow/shared_flags.h"
#include "platform/core/temp_dir.h"

namespace salvo {
namespace {

struct Played {
  TempDir dir;
  std::unique_ptr<GameHost> host;
  InputLatency meter{kShotObject};
  Played() {
    resetSharedFlags();
    HostOptions o;
    o.dataDir = dir.path() + "/data";
    o.recordOnlyAnalytics = true;
    o.logToFile = false;
    host = std::make_unique<GameHost>(o);
    host->engine().setScreenSize({540, 960});
    EXPECT_TRUE(host->boot());
    host->script().pointerAt(0, {270, 700});  // the field, under no button
  }
  double start(long frame) const { return static_cast<double>(frame) / 60.0; }
  // Frames up to (not including) `frame`.
  void runTo(long frame) {
    while (host->engine().frameCount() < frame) {
      long f = host->engine().frameCount();
      host->engine().tick();
      meter.drawn(host->engine(), start(f) + 0.005);
      meter.presented(start(f) + 0.010);
    }
  }
  // A tap held from scripted frame `frame`, whose event came 3 ms before the tick that reads
  // it began (that tick takes the engine from frame - 1 to frame).
  // `heldBack`: seconds the event waited, after its time stamp, before it reached the game.
  void tap(long frame, bool tellMeter = true, double heldBack = 0) {
    host->script().holdFrom(frame, true);
    host->script().holdFrom(frame + 2, false);
    runTo(frame - 1);
    const double received = start(frame - 1) - 0.003;
    if (tellMeter) meter.press(received - heldBack, received);
  }
};

TEST(InputLatency, APressIsTimedToTheFirstShownFrameWithItsBall) {
  Played p;
  p.tap(40);
  p.runTo(100);
  InputLatency::Figures f = p.meter.figures();
  ASSERT_EQ(f.count, 1) << "one press, one ball";
  // The ball is in the frame of the press's tick or the next: 13 ms, or one tick more.
  EXPECT_GE(f.median, 12.9);
  EXPECT_LE(f.median, 13.1 + 1000.0 / 60.0);
  EXPECT_EQ(f.p95, f.median);
}

TEST(InputLatency, AnEventHeldBackCountsFromItsStampAndTheGamesPartFromItsReceipt) {
  Played p;
  // A browser that had the touch 40 ms before it handed it to the page.
  p.tap(40, true, 0.040);
  p.runTo(100);
  InputLatency::Figures whole = p.meter.figures(),
                        own = p.meter.figures(InputLatency::From::kReceipt);
  ASSERT_EQ(whole.count, 1);
  ASSERT_EQ(own.count, 1);
  EXPECT_NEAR(whole.median - own.median, 40.0, 1e-6);
  EXPECT_LE(own.median, 13.1 + 1000.0 / 60.0);
}

TEST(InputLatency, TheBrowsersWordCountsForABallInTheFirstFrameAfterItsPress) {
  {
    Played p;
    p.tap(40);
    p.runTo(100);
    const double stamp = p.start(39) - 0.003;
    p.meter.shownByBrowser(stamp + 0.2, 0.030);  // no such press
    p.meter.shownByBrowser(stamp, 0.048);
    p.meter.shownByBrowser(stamp, 0.048);  // said twice, counted once
    InputLatency::Figures f = p.meter.figures(InputLatency::From::kBrowser);
    EXPECT_EQ(f.count, 1);
    EXPECT_NEAR(f.median, 48.0, 1e-6);
  }
  // A ball ten frames after its press: the browser's first frame after that press did not
  // show it, so its word on that frame says nothing about the ball.
  Played p;
  p.runTo(30);
  p.meter.press(p.start(30));
  p.tap(40, false);
  p.runTo(100);
  ASSERT_EQ(p.meter.figures().count, 1);
  p.meter.shownByBrowser(p.start(30), 0.030);
  EXPECT_EQ(p.meter.figures(InputLatency::From::kBrowser).count, 0);
}

TEST(InputLatency, PressesThatMakeNoBallNeitherCountNorStretchTheNext) {
  Played p;
  // A press that fired nothing (a button, the cannon not armed), then a real shot soon after:
  // the shot is timed from its own press.
  p.runTo(30);
  p.meter.press(p.start(30));
  p.tap(50);
  p.runTo(110);
  InputLatency::Figures f = p.meter.figures();
  ASSERT_EQ(f.count, 1);
  EXPECT_LE(f.median, 13.1 + 1000.0 / 60.0);
}

TEST(InputLatency, APressThatMadeNothingForASecondExpires) {
  Played p;
  p.runTo(30);
  p.meter.press(p.start(30));
  // 1.2 s later a ball comes (a script's, with no press of its own): nobody's latency.
  p.tap(102, false);
  p.runTo(104);
  bool ball = false;
  for (auto& o : p.host->engine().scene().objects()) ball = ball || o->name == kShotObject;
  ASSERT_TRUE(ball) << "the scripted tap fired";
  p.runTo(160);
  EXPECT_EQ(p.meter.figures().count, 0);
}

}  // namespace
}  // namespace salvo
