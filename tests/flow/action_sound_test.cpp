// The sounds of the player's actions on a real level: a shot, the cannon's burst, the level's
// finish and button presses each ask for their clip, exactly while the sound setting is on.
#include <functional>

#include "flow_support.h"
#include "platform/audio/audio.h"
#include "targets/box_script.h"

namespace salvo::flowtest {
namespace {

class ActionSoundTest : public FlowTest {
 public:
  using FlowTest::obj;
  size_t played(const std::string& clip) {
    size_t n = 0;
    for (const auto& p : host().audio().plays()) n += p == clip;
    return n;
  }
  void click(const std::string& path) {
    host().script().clickAt(engine().frameCount() + 1, path);
    host().runFrames(1);
  }
  void shoot() {
    host().script().holdFrom(engine().frameCount() + 1, true);
    host().script().holdFrom(engine().frameCount() + 2, false);
    host().runFrames(3);
    ASSERT_TRUE(Test1Flags::flag) << "a ball left the cannon";
  }
  // A body in the cannon's failure trigger while a thrown-back copy is on its way.
  void failAttempt() {
    GameObject* cannon = nullptr;
    for (const auto& o : engine().scene().objects())
      if (o->get<BoxScript>() && o->activeInHierarchy()) cannon = o.get();
    ASSERT_NE(cannon, nullptr);
    Test1Flags::checkball1 = true;
    GameObject* rock = engine().createSphere();
    rock->transform.localPosition = cannon->transform.position();
    rock->add<Rigidbody>()->setUseGravity(false);
    host().runFrames(3);  // the failure, then the burst 0.01 s later
    ASSERT_FALSE(cannon->activeSelf()) << "the cannon burst";
  }
  // Eight balls in the cube, then the finishing animation up to the crystal.
  void finishLevel() {
    openCube();
    for (int i = 0; i < 8; ++i) arrive();
    EXPECT_EQ(played("finish"), 0u) << "an arrival is not the finish";
    for (int guard = 0; engine().timeScale() != 2.5f && guard < 600; ++guard) engine().tick();
    ASSERT_TRUE(shown("Finish/Cryst"));
  }
};

TEST_F(ActionSoundTest, EachActionAsksForItsClipExactlyWhileSoundIsOn) {
  struct Case {
    const char* action;
    const char* clip;
    size_t times;  // with sound on
    std::function<void(ActionSoundTest&)> act;
  };
  const Case cases[] = {
      {"shot", "fire", 1, [](ActionSoundTest& t) { t.shoot(); }},
      {"burst", "burst", 1, [](ActionSoundTest& t) { t.failAttempt(); }},
      {"finish", "finish", 1, [](ActionSoundTest& t) { t.finishLevel(); }},
      {"settings switch", "click", 1,
       [](ActionSoundTest& t) {
         t.click("Canvas/Menu/SettingsMenu/VibrOn");
         ASSERT_FALSE(SettingsFlags::vibr);
       }},
      {"chooser open and arrow", "click", 2,
       [](ActionSoundTest& t) {
         t.click("Canvas/Menu/StartMenu/CannonType");
         float z = t.obj("ChooseCannon/SecondCamera").transform.position().z;
         t.click("CanvasCannon/rightarrow");
         ASSERT_NE(t.obj("ChooseCannon/SecondCamera").transform.position().z, z);
       }},
  };
  for (const Case& c : cases)
    for (bool on : {true, false}) {
      SCOPED_TRACE(std::string(c.action) + (on ? ", sound on" : ", sound off"));
      uninstall();
      boot();
      SettingsFlags::mut = on;
      c.act(*this);
      if (HasFatalFailure()) return;
      EXPECT_EQ(played(c.clip), on ? c.times : 0u);
      if (!on) {
        EXPECT_TRUE(host().audio().plays().empty());
      }
    }
}

// The sound switch is heard in its new state: turning sound off is silent, turning it on
// clicks, as the next break would sound.
TEST_F(ActionSoundTest, TheSoundSwitchClicksOnlyWhenItTurnsSoundOn) {
  boot();
  ASSERT_TRUE(SettingsFlags::mut);
  click("Canvas/Menu/SettingsMenu/Unmute");
  ASSERT_FALSE(SettingsFlags::mut);
  EXPECT_EQ(played("click"), 0u);
  click("Canvas/Menu/SettingsMenu/Mute");
  ASSERT_TRUE(SettingsFlags::mut);
  EXPECT_EQ(played("click"), 1u);
}

// A click that lands on nothing clickable makes no sound.
TEST_F(ActionSoundTest, IgnoredClicksAreSilent) {
  boot();
  click("Canvas/NextLevelButton");  // hidden until the level is done
  click("Canvas/Menu/StartMenu/NoSuchButton");
  EXPECT_EQ(played("click"), 0u);
}

}  // namespace
}  // namespace salvo::flowtest
