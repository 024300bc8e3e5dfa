// The sound and vibration switches, their stored values, and the vibrator utility.
#include "extras/settings.h"
#include "flow_support.h"
#include "platform/audio/audio.h"
#include "extras/easy_vibro.h"
#include "extras/sound.h"
#include "targets/green.h"

namespace salvo::flowtest {
namespace {

const std::string kMenu = "Canvas/Menu/SettingsMenu/";

// A break of a target piece, as far as its feedback goes, with the level's own break sound.
size_t breakSoundsPlayed(GameHost& host) {
  Sound* sound = nullptr;
  for (const auto& o : host.engine().scene().objects())
    if (!sound) sound = o->get<Sound>();
  EXPECT_NE(sound, nullptr) << "the level has no break sound";
  size_t before = host.audio().plays().size();
  breakfx::feedback(host.engine(), sound);
  return host.audio().plays().size() - before;
}

TEST_F(FlowTest, FreshInstallTurnsSoundAndVibrationOn) {
  boot();
  EXPECT_EQ(pref("Mute"), 0);
  EXPECT_EQ(pref("Vibr"), 0);
  EXPECT_TRUE(Settings::mut);
  EXPECT_TRUE(Settings::vibr);
  EXPECT_TRUE(shown(kMenu + "Unmute"));
  EXPECT_FALSE(shown(kMenu + "Mute"));
  EXPECT_TRUE(shown(kMenu + "VibrOn"));
  EXPECT_FALSE(shown(kMenu + "VibrOff"));
  EXPECT_EQ(Settings::menuSettings, &obj("Canvas/Menu/SettingsMenu"));
}

// Each switch is a button on the start screen; tapping it leaves the state it shows.
TEST_F(FlowTest, SwitchesStoreAndShowTheirState) {
  struct Case {
    const char* tap;
    const char* key;
    int stored;
    bool* flag;
    bool flagAfter;
    const char* nowShown;
  };
  const Case cases[] = {
      {"Unmute", "Mute", 1, &SettingsFlags::mut, false, "Mute"},
      {"Mute", "Mute", 0, &SettingsFlags::mut, true, "Unmute"},
      {"VibrOn", "Vibr", 1, &SettingsFlags::vibr, false, "VibrOff"},
      {"VibrOff", "Vibr", 0, &SettingsFlags::vibr, true, "VibrOn"},
  };
  boot();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("tap ") + c.tap);
    host().script().clickAt(engine().frameCount() + 1, kMenu + c.tap);
    host().runFrames(1);
    EXPECT_EQ(*c.flag, c.flagAfter);
    EXPECT_EQ(pref(c.key), c.stored);
    EXPECT_TRUE(shown(kMenu + c.nowShown));
    EXPECT_FALSE(shown(kMenu + c.tap));
    // The store is saved: a new process reads the value.
    auto check = openSqlitePrefs(host().options().dataDir);
    EXPECT_EQ(check->getInt(c.key, -1), c.stored);
  }
}

TEST_F(FlowTest, MutedGameStaysSilentAfterARestart) {
  boot();
  EXPECT_EQ(breakSoundsPlayed(host()), 1u);
  host().script().clickAt(engine().frameCount() + 1, kMenu + "Unmute");
  host().runFrames(1);
  EXPECT_EQ(breakSoundsPlayed(host()), 0u) << "at once";

  boot();  // a new process
  EXPECT_FALSE(Settings::mut);
  EXPECT_EQ(Settings::mu, 1);
  EXPECT_TRUE(shown(kMenu + "Mute"));
  EXPECT_FALSE(shown(kMenu + "Unmute"));
  EXPECT_EQ(breakSoundsPlayed(host()), 0u);
  host().runFrames(60);
  EXPECT_TRUE(host().audio().plays().empty());
}

// A value other than 0 and 1 is written back and changes neither the switches nor the flag.
TEST_F(FlowTest, StoredValueOutsideZeroAndOneChangesNothing) {
  start();
  host().prefs().setInt("Mute", 7);
  host().prefs().setInt("Vibr", -2);
  host().prefs().save();
  ASSERT_TRUE(host().boot());
  host().runFrames(1);
  EXPECT_EQ(pref("Mute"), 7);
  EXPECT_EQ(pref("Vibr"), -2);
  EXPECT_EQ(Settings::mu, 7);
  EXPECT_EQ(Settings::vi, -2);
  EXPECT_FALSE(Settings::mut) << "a new process starts silent";
  EXPECT_FALSE(Settings::vibr);
  // The switches stay as the scene has them.
  EXPECT_TRUE(shown(kMenu + "Unmute"));
  EXPECT_FALSE(shown(kMenu + "Mute"));
  EXPECT_TRUE(shown(kMenu + "VibrOn"));
  EXPECT_FALSE(shown(kMenu + "VibrOff"));

  // A flag read earlier in the process survives the odd value.
  Settings::mut = true;
  openScene(4);
  EXPECT_TRUE(Settings::mut);
}

// Reopened to continue an attempt: nothing is read, the flags keep what they had.
TEST_F(FlowTest, ContinueReloadKeepsTheSettingsRead) {
  boot();
  host().prefs().setInt("Mute", 1);
  host().prefs().save();
  ButtonShieldFlags::check = false;
  Settings::menuSettings = nullptr;
  openScene(0);
  EXPECT_TRUE(Settings::mut);
  EXPECT_EQ(Settings::mu, 0);
  EXPECT_EQ(Settings::menuSettings, nullptr);
  EXPECT_EQ(pref("Mute"), 1);
}

TEST_F(FlowTest, VibratorUtilityFollowsTheDevice) {
  struct Case {
    Platform platform;
    bool hasVibrator;
    size_t recorded;  // of vibrate, pattern, cancel
  };
  for (Case c : {Case{Platform::kAndroid, true, 3}, Case{Platform::kAndroid, false, 0},
                 Case{Platform::kDesktop, true, 0}}) {
    SCOPED_TRACE(std::string(platformName(c.platform)) +
                 (c.hasVibrator ? "" : " without vibrator"));
    HostOptions o;
    o.platform = c.platform;
    o.hasVibrator = c.hasVibrator;
    start(o);
    Engine& e = engine();
    EXPECT_EQ(EasyVibro::HasVibrator(e), c.platform == Platform::kAndroid && c.hasVibrator);
    EasyVibro::Vibrate(e, 40);
    EasyVibro::Vibrate(e, std::vector<int64_t>{0, 100, 50, 100}, 1);
    EasyVibro::Cancel(e);
    const auto& calls = host().device().vibrations();
    ASSERT_EQ(calls.size(), c.recorded);
    if (c.recorded) {
      EXPECT_EQ(calls[0].kind, "vibrate");
      EXPECT_EQ(calls[0].ms, 40);
      EXPECT_EQ(calls[1].kind, "pattern");
      EXPECT_EQ(calls[1].pattern, (std::vector<int64_t>{0, 100, 50, 100}));
      EXPECT_EQ(calls[1].repeat, 1);
      EXPECT_EQ(calls[2].kind, "cancel");
    }
    EXPECT_EQ(EasyVibro::vibrator != nullptr, c.platform == Platform::kAndroid);
  }
}

}  // namespace
}  // namespace salvo::flowtest
