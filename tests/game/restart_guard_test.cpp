// A press that was down when the attempt restarted (the countdown ran out, or the restart
// button was let go while "Fire1" stayed held) fires nothing in the new attempt and leaves its
// start screen up; the next fresh press fires as usual.
#include <gtest/gtest.h>

#include "game_support.h"
#include "platform/ui/ui.h"

namespace salvo {
namespace {

using gametest::World;

struct Play : World {
  Play() {
    // Level 2: level 1's first piece stands on the ball's line.
    host->prefs().setInt("Last_Level", 1);
    host->prefs().save();
    EXPECT_TRUE(host->boot());
    run(2);
    // Standing gates: the shot misses them all and comes back.
    RotatorFlags::check = RotatorAcFlags::check = RotatorAc1Flags::check = false;
  }
  size_t balls() { return named("CannonBall(Clone)").size(); }
  bool startScreenUp() { return find("Canvas/StartText")->activeSelf(); }
  void failAttempt() {
    ASSERT_TRUE(runUntil([] { return CannonScriptFlags::check5; }, 600));
    tap();
    ASSERT_TRUE(runUntil([&] { return !events("LEVELFAILED").empty(); }, 600));
    run(3);
    ASSERT_TRUE(obj("Canvas/Panel").activeInHierarchy());
  }
};

TEST(RestartGuard, APressHeldAcrossTheRestartFiresNothingAFreshOneFires) {
  enum class By { kCountdown, kButton };
  for (By by : {By::kCountdown, By::kButton}) {
    SCOPED_TRACE(by == By::kCountdown ? "countdown" : "restart button");
    Play g;
    g.failAttempt();
    const int attempt = GameFlags::attemptnumber;
    // Held from before the restart and kept held well into the new attempt.
    g.script().holdFrom(g.frame() + 1, true);
    if (by == By::kButton) g.script().add({g.frame() + 2, "click", "Canvas/Panel/Restart"});
    ASSERT_TRUE(g.runUntil([&] { return GameFlags::attemptnumber > attempt; }, 900));
    g.run(90);
    EXPECT_TRUE(CannonScriptFlags::check5) << "the new attempt's cannon is armed";
    EXPECT_EQ(g.balls(), 0u) << "the held press fired into the new attempt";
    EXPECT_TRUE(g.startScreenUp());
    // Let go, then a fresh press: it fires at once and takes the start screen away.
    g.script().holdFrom(g.frame() + 1, false);
    g.run(3);
    g.tap();
    g.run(3);
    EXPECT_EQ(g.balls(), 1u);
    EXPECT_FALSE(g.startScreenUp());
  }
}

TEST(RestartGuard, ARestartWithNothingHeldLeavesTheFirstPressFree) {
  Play g;
  g.failAttempt();
  g.script().add({g.frame() + 1, "click", "Canvas/Panel/Restart"});
  g.run(3);
  EXPECT_FALSE(CannonScriptFlags::heldover);
  // The very first frame of the press fires.
  g.script().holdFrom(g.frame() + 1, true);
  g.run(1);
  EXPECT_EQ(g.balls(), 1u);
}

}  // namespace
}  // namespace salvo
