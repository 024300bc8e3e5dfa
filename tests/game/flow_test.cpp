// After a failure: the restart control, the countdown restart, attempt numbers across
// restarts, and the progress bar.
#include <gtest/gtest.h>

#include "flow/button_restart_active.h"
#include "flow/score_bar.h"
#include "flow/timer.h"
#include "game_support.h"
#include "platform/ui/ui.h"

namespace salvo {
namespace {

using gametest::intProp;
using gametest::World;

// Drives a fixture level through a failure and out again, by the restart button or by the
// countdown running out, and checks what the shared flags hold afterwards. Building a Range puts
// the flags back to their process-start values, opens the scene and runs one frame so its
// components have started. A test then calls fail(), spoils the flags with dirty(), lets a restart
// happen and calls expectAttemptReset(). The flags are statics that outlive a scene reload, so a
// value set for a test must be written after its world is constructed.
struct Range : World {
  explicit Range(int index = 2) {
    EXPECT_TRUE(openFixture("range.json", index));
    run(1);
  }
  std::string score() { return obj("Canvas/ScoreTextFinal").get<TextLabel>()->text; }
  // Looked up again on each call, because a restart destroys the scene's objects and a kept
  // reference would dangle.
  Timer& timer() { return *obj("Canvas/Panel/Countdown").get<Timer>(); }
  // A returned copy reaching the cannon.
  void fail() {
    Test1Flags::checkball1 = true;
    GameObject* o = engine().createSphere();
    o->transform.localPosition = {0, 3, -35};
    // Without gravity the sphere stays where it was placed instead of dropping away before the hit
    // registers.
    o->add<Rigidbody>()->setUseGravity(false);
    run(2);  // the failure, then the panel 0.01 s later
  }
  // Every per-attempt flag away from what a reset leaves.
  static void dirty() {
    // Each value differs from the one expected after a reset, so a write that a restart skips
    // shows up: hit stays 77 instead of 0.
    ScoreBarFlags::hit = 77;
    Test1Flags::check4 = true;
    GreenFlags::check3 = 1;
    Test1Flags::checkball1 = true;
    GreenFlags::check6 = true;
    GreenFlags::combo = 9;
    GreenFlags::count = 4;
    ButtonShieldFlags::check = false;
    ScoreBarFlags::hit1 = 4;
    BoxScriptFlags::fsh = false;
    AdsScrFlags::m = false;
    GameFlags::restartlevel = false;
    Return1Flags::k = 3;
    // Left alone by both restarts.
    ButtonShieldFlags::shieldusedcount = 2;
    ButtonShieldFlags::addwatchrecovercount = 1;
    AdsScrFlags::nshield = 5;
    AdsScrFlags::ballcheck = true;
  }
  // Covers what both restarts have in common. ButtonShieldFlags::check, AdsScrFlags::m and
  // Return1Flags::k are left to the tests, since their expected values differ between the button
  // and the countdown.
  static void expectAttemptReset() {
    EXPECT_EQ(ScoreBarFlags::hit, 0);
    EXPECT_FALSE(Test1Flags::check4);
    EXPECT_EQ(GreenFlags::check3, 0);
    EXPECT_FALSE(Test1Flags::checkball1);
    EXPECT_FALSE(GreenFlags::check6);
    EXPECT_EQ(GreenFlags::combo, 0);
    EXPECT_EQ(GreenFlags::count, 0);
    EXPECT_EQ(ScoreBarFlags::hit1, 0);
    EXPECT_TRUE(BoxScriptFlags::fsh);
    EXPECT_TRUE(GameFlags::restartlevel);
    EXPECT_EQ(ButtonShieldFlags::shieldusedcount, 2);
    EXPECT_EQ(ButtonShieldFlags::addwatchrecovercount, 1);
    EXPECT_EQ(AdsScrFlags::nshield, 5);
    EXPECT_TRUE(AdsScrFlags::ballcheck);
  }
};

TEST(Restart, ResetsTheAttemptAndReloadsTheLevel) {
  Range w(2);
  w.fail();
  ASSERT_FLOAT_EQ(w.engine().timeScale(), 1.5f);
  Range::dirty();
  auto prefsBefore = w.host->prefs().all();
  // Tracks the gate's lifetime, so its death proves that the scene was really rebuilt, even though
  // the build index stays 2.
  ObjectRef oldGate = &w.obj("Targets/Gate1");

  auto* restart = w.obj("Canvas/Panel/Restart").get<ButtonRestartActive>();
  EXPECT_EQ(restart->activelevel, 2);
  restart->restartActiveScene();
  // The writes are in place before the reload, which waits for the end of the frame.
  EXPECT_TRUE(w.engine().sceneRequested());
  EXPECT_EQ(w.score(), "0");
  Range::expectAttemptReset();
  EXPECT_TRUE(ButtonShieldFlags::check);
  EXPECT_TRUE(AdsScrFlags::m);
  EXPECT_EQ(Return1Flags::k, 3) << "the restart control leaves it";
  EXPECT_EQ(GameFlags::attemptnumber, 2);
  EXPECT_FLOAT_EQ(w.engine().timeScale(), 1);

  w.run(1);
  EXPECT_EQ(w.engine().activeSceneIndex(), 2);
  EXPECT_FALSE(alive(oldGate));
  EXPECT_EQ(w.host->prefs().all(), prefsBefore) << "no preference written";
  EXPECT_EQ(w.score(), "0");
}

TEST(Restart, AttemptNumbersGrowAcrossRestarts) {
  Range w(2);
  for (int i = 0; i < 2; ++i) {
    // The button is fetched inside the loop because the reload replaces it.
    w.obj("Canvas/Panel/Restart").get<Button>()->click();  // its binding
    w.run(2);
  }
  EXPECT_EQ(GameFlags::attemptnumber, 3);
  w.fail();
  auto failed = w.events("LEVELFAILED");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(intProp(failed[0], "attempt_number"), 3);
  // The reported level number is one above the build index: index 2 gives 3.
  EXPECT_EQ(intProp(failed[0], "level_number"), 3);
}

TEST(Countdown, FrozenBeforeTheFirstFailureOfTheProcess) {
  Range w;
  ASSERT_EQ(BoxScriptFlags::p, 1);
  // Far longer than the ten seconds a running countdown would need.
  w.seconds(25);
  EXPECT_FLOAT_EQ(w.timer().time, 10);
  EXPECT_FALSE(w.engine().sceneRequested());
  EXPECT_EQ(GameFlags::attemptnumber, 1);
}

TEST(Countdown, RestartsTenSecondsAfterTheFailure) {
  Range w(2);
  ScoreBarFlags::hit = 30;
  w.fail();
  double failedAt = w.engine().time();
  ASSERT_EQ(BoxScriptFlags::p, 0);
  Image* fill = w.obj("Canvas/Panel/Countdown").get<Image>();
  float before = w.timer().time;
  EXPECT_NEAR(before, 10, 0.1f);

  w.seconds(5);
  EXPECT_NEAR(w.timer().time, 5, 0.1f);
  EXPECT_NEAR(fill->fillAmount, w.timer().time / 10, 1e-5f);
  EXPECT_EQ(GameFlags::attemptnumber, 1);

  // Frozen at time scale 0.
  w.engine().setTimeScale(0);
  float held = w.timer().time;
  w.run(300);
  EXPECT_FLOAT_EQ(w.timer().time, held);
  w.engine().setTimeScale(1);

  // Done this late so that the flags are still spoiled when the countdown runs out;
  // BoxScriptFlags::p is not touched, which keeps the timer going.
  Range::dirty();
  ObjectRef oldGate = &w.obj("Targets/Gate1");
  // About five seconds remain, some 300 frames at time scale 1, so the limit of 360 leaves a
  // margin.
  ASSERT_TRUE(w.runUntil([&] { return !alive(oldGate); }, 60 * 6));
  EXPECT_NEAR(w.engine().time() - failedAt, 10, 0.05) << "ten seconds of game time";
  Range::expectAttemptReset();
  EXPECT_EQ(Return1Flags::k, 0);
  EXPECT_FALSE(ButtonShieldFlags::check) << "the countdown leaves the start screen flag";
  EXPECT_FALSE(AdsScrFlags::m);
  EXPECT_EQ(GameFlags::attemptnumber, 2);
  EXPECT_EQ(w.score(), "0");
  EXPECT_FLOAT_EQ(w.engine().timeScale(), 1);
}

TEST(Countdown, RunsOutBelowAHundredthWidenedToDouble) {
  // At time scale 0 the time left stands still, so the threshold alone decides. 0.01f lies
  // just below 0.01 once widened: it restarts, although it is not below 0.01f.
  struct Case {
    float left;
    bool restarts;
  } cases[] = {{0.0105f, false}, {0.01f, true}, {0.0095f, true}, {-0.5f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left);
    // A new world per case brings the attempt number back to 1 and the time scale away from 0.
    Range w;
    w.fail();
    w.engine().setTimeScale(0);
    w.timer().time = c.left;
    w.run(1);
    EXPECT_EQ(GameFlags::attemptnumber, c.restarts ? 2 : 1);
    // The scale doubles as evidence: a restart sets it to 1, otherwise the 0 set above remains.
    EXPECT_FLOAT_EQ(w.engine().timeScale(), c.restarts ? 1 : 0);
  }
}

TEST(Countdown, FillDrainsWithGameTime) {
  Range w;
  w.fail();
  Image* fill = w.obj("Canvas/Panel/Countdown").get<Image>();
  w.engine().setTimeScale(2);
  w.seconds(4);  // game time
  // Ten seconds less four of game time leaves 6, hence a fill of 6 / 10 = 0.6.
  EXPECT_NEAR(w.timer().time, 6, 0.1f);
  EXPECT_NEAR(fill->fillAmount, 0.6f, 0.01f);
}

TEST(ProgressBar, WidthFollowsBrokenPieces) {
  Range w;
  GameObject& bar = w.obj("Canvas/ProgressBar");
  struct Case {
    int pieces;
    // Eleven pieces make a full bar, and the width is not clamped: 12 pieces give 12 / 11, about
    // 1.09.
    float scale;
  } cases[] = {{0, 0}, {5, 5.0f / 11}, {11, 1}, {12, 12.0f / 11}};
  for (const Case& c : cases) {
    ScoreBarFlags::hit1 = c.pieces;
    w.run(1);
    EXPECT_FLOAT_EQ(bar.transform.localScale.x, c.scale) << c.pieces;
    EXPECT_FLOAT_EQ(bar.transform.localScale.y, 1);
  }
  EXPECT_EQ(bar.get<ScoreBar>()->currentBar, bar.get<Image>());
}

TEST(ProgressBar, StartsEmptyAfterALevelAdvance) {
  World w;
  // Uses a plain World because Range would open the level and run its first frame before these
  // flags could be set.
  ScoreBarFlags::hit1 = 11;
  CubeScriptFlags::f = true;  // as the next-level button leaves it
  ASSERT_TRUE(w.openFixture("range.json"));
  // Before its start the bar keeps the scene's width.
  EXPECT_FLOAT_EQ(w.obj("Canvas/ProgressBar").transform.localScale.x, 1);
  w.run(1);
  EXPECT_EQ(ScoreBarFlags::hit1, 0);
  EXPECT_FALSE(CubeScriptFlags::f);
  EXPECT_FLOAT_EQ(w.obj("Canvas/ProgressBar").transform.localScale.x, 0);

  // Without an advance the count carries into the level (a revive sets it so).
  World again;
  // Has to follow the construction of the second world, which resets the flags; 11 of 11 pieces
  // then gives the full width of 1.
  ScoreBarFlags::hit1 = 11;
  ASSERT_TRUE(again.openFixture("range.json"));
  again.run(1);
  EXPECT_EQ(ScoreBarFlags::hit1, 11);
  EXPECT_FLOAT_EQ(again.obj("Canvas/ProgressBar").transform.localScale.x, 1);
}

}  // namespace
}  // namespace salvo
