// Once a failure has shown the game-over panel, later level starts hide it again, so the
// countdown only runs after a failure of that attempt.
#include <gtest/gtest.h>

#include <cmath>

#include "flow/pref_keys.h"
#include "flow/timer.h"
#include "game_support.h"
#include "platform/ui/ui.h"

namespace salvo {
namespace {

using gametest::World;

struct Game : World {
  Game() {
    EXPECT_TRUE(host->boot());
    run(2);
  }
  void failNow() {
    Test1Flags::checkball1 = true;
    GameObject* o = engine().createSphere();
    o->transform.localPosition = {0, 3.5f, -35.5f};
    o->add<Rigidbody>()->setUseGravity(false);
    run(3);
  }
  GameObject& panel() { return obj("Canvas/Panel"); }
};

TEST(AfterFailure, LaterLevelStartsHideThePanelAndTheCountdownWaits) {
  Game g;
  ASSERT_EQ(g.engine().activeSceneIndex(), 0);
  EXPECT_EQ(g.panel().transform.localScale, (Vec3{0, 0, 0})) << "shrunk before any failure";
  g.failNow();
  EXPECT_EQ(BoxScriptFlags::p, 0);
  EXPECT_EQ(g.panel().transform.localScale, (Vec3{1, 1, 1}));
  // The whole seconds left, rounded up, written inside the ring; again after anything else
  // wrote the label.
  TextLabel* seconds = g.obj("Canvas/Panel/Countdown/Seconds").get<TextLabel>();
  const Timer& timer = *g.obj("Canvas/Panel/Countdown").get<Timer>();
  for (double wait : {0.0, 2.5, 0.4}) {
    g.seconds(wait);
    EXPECT_EQ(seconds->text, std::to_string(static_cast<int>(std::ceil(timer.time))));
  }
  seconds->text = "?";
  g.run(1);
  EXPECT_EQ(seconds->text, std::to_string(static_cast<int>(std::ceil(timer.time))));
  // The countdown restarts the level 10 s later.
  g.seconds(10.5 - 2.9);
  EXPECT_EQ(GameFlags::attemptnumber, 2);
  g.run(2);
  EXPECT_FALSE(g.panel().activeSelf()) << "the fresh attempt opens without the panel";
  // No failure in this attempt: no countdown, no restart.
  g.seconds(15);
  EXPECT_EQ(GameFlags::attemptnumber, 2);
  g.failNow();
  EXPECT_TRUE(g.panel().activeSelf()) << "a later failure shows the panel by activating it";
}

TEST(AfterFailure, LevelStartShowsTheShieldStockAndHidesTheButton) {
  Game g;
  g.host->prefs().setInt(prefkeys::kNShield, 3);
  g.host->prefs().save();
  g.engine().requestScene(0);
  g.run(2);
  EXPECT_EQ(AdsScrFlags::nshield, 3);
  EXPECT_EQ(g.obj("Canvas/Shield/ShieldNumber/ShieldNumberText").get<TextLabel>()->text, "3");
  EXPECT_FALSE(g.obj("Canvas/Shield").activeSelf());
}

}  // namespace
}  // namespace salvo
