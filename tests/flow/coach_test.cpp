// The first-run coach: on level 1 of a fresh install until the first break, once per install,
// back after the progress is erased; its hand taps in the moments a tap breaks the lit piece.
#include <gtest/gtest.h>

#include "flow/first_run_coach.h"
#include "flow/pref_keys.h"
#include "flow_support.h"

namespace salvo {
namespace {

using flowtest::FlowTest;

class Coach : public FlowTest {
 protected:
  FirstRunCoach& coach() { return *obj("Canvas/Coach").get<FirstRunCoach>(); }
  bool coachShown() { return shown("Canvas/Coach"); }
  // Waits for the hand to tap, then taps as a player following it does, a moment later.
  void tapWithTheHand() {
    for (int i = 0; i < 600 && !coach().pressNow(); ++i) engine().tick();
    ASSERT_TRUE(coach().pressNow()) << "the hand taps within ten seconds";
    host().runFrames(static_cast<long>(coach().lead / Engine::kTick));
    host().script().holdFrom(engine().frameCount() + 1, true);
    host().script().holdFrom(engine().frameCount() + 2, false);
    host().runFrames(2);
  }
};

TEST_F(Coach, OnLevelOneUntilTheFirstBreakAndOncePerInstall) {
  boot();
  ASSERT_TRUE(coachShown());
  EXPECT_EQ(label("Canvas/Coach/Line"), "TAP WHEN THE HAND TAPS");
  EXPECT_FALSE(shown("Canvas/Menu/StartMenu/Hint")) << "the line stands in for the hint";
  host().runFrames(5);
  EXPECT_TRUE(shown("Canvas/Coach/Hand")) << "over the lit piece";
  tapWithTheHand();
  for (int i = 0; i < 120 && GreenFlags::count == 0; ++i) engine().tick();
  EXPECT_EQ(GreenFlags::count, 1) << "a tap with the hand breaks the first piece";
  host().runFrames(1);
  EXPECT_FALSE(coachShown());
  EXPECT_EQ(saved()[prefkeys::kCoached], 1);
  // A restart of the level, and a new process: no coach.
  openScene(0);
  EXPECT_FALSE(coachShown());
  boot();
  EXPECT_FALSE(coachShown());
  EXPECT_TRUE(shown("Canvas/Menu/StartMenu/Hint"));
}

TEST_F(Coach, AMissKeepsItAndTheEraseBringsItBack) {
  boot();
  // A miss: the first piece still stands, the coach stays through the new attempt.
  RotatorFlags::check = false;
  obj("Targets/Gate1").transform.rotate({0, 180, 0});  // half a turn off the line
  host().script().holdFrom(engine().frameCount() + 1, true);
  host().script().holdFrom(engine().frameCount() + 2, false);
  for (int i = 0; i < 900 && GameFlags::attemptnumber == 1; ++i) engine().tick();
  ASSERT_EQ(GameFlags::attemptnumber, 2) << "the countdown restarted the level";
  host().runFrames(2);
  EXPECT_TRUE(coachShown());
  EXPECT_FALSE(host().prefs().hasKey(prefkeys::kCoached));

  host().prefs().setInt(prefkeys::kCoached, 1);
  host().prefs().save();
  boot();
  EXPECT_FALSE(coachShown());
  // The progress erase (the start screen's bin, then ERASE) wipes it with everything else.
  host().script().add(
      {engine().frameCount() + 1, "click", "Canvas/Menu/SettingsMenu/ResetProgress"});
  host().script().add({engine().frameCount() + 2, "click", "Canvas/ResetConfirm/Card/Erase"});
  host().runFrames(3);
  EXPECT_FALSE(host().prefs().hasKey(prefkeys::kCoached));
  boot();
  EXPECT_TRUE(coachShown());
}

TEST_F(Coach, NotOnOtherLevels) {
  openLevel(1);
  EXPECT_FALSE(coachShown());
  EXPECT_TRUE(shown("Canvas/Menu/StartMenu/Hint"));
}

}  // namespace
}  // namespace salvo
