// The stand-in device, its Android bridge and the diagnostic log file; the social stand-in.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <regex>

#include "platform/device/device.h"
#include "platform/social/social.h"
#include "tests/services/test_support.h"

namespace salvo {
namespace {

using testing::LogCapture;
using testing::ScopedEnv;
using testing::TempDir;

// The vibrator service the way the game reaches it.
std::shared_ptr<AndroidObject> vibratorOf(DeviceServices& d) {
  // Each step can answer null, and the first null is returned as it is, so a caller checks the
  // result once. On the desktop the chain already ends at the class.
  auto cls = d.androidClass(kPlayerActivityClass);
  if (!cls) return nullptr;
  auto activity = cls->getStatic("currentActivity");
  if (!activity) return nullptr;
  return activity->callObject("getSystemService", "vibrator");
}

// Names match by exact case, and an unknown one yields kAndroid with `ok` false. The closing loop
// checks that both platform names parse back to themselves.
TEST(Device, PlatformNames) {
  struct Case {
    const char* name;
    bool ok;
    Platform p;
  } cases[] = {{"android", true, Platform::kAndroid},
               {"desktop", true, Platform::kDesktop},
               {"ios", false, Platform::kAndroid},
               {"Desktop", false, Platform::kAndroid},
               {"", false, Platform::kAndroid}};
  for (auto& c : cases) {
    // Starts as the opposite of the expected answer, so the check fails if parsePlatform leaves
    // the flag unwritten.
    bool ok = !c.ok;
    EXPECT_EQ(parsePlatform(c.name, &ok), c.p) << c.name;
    EXPECT_EQ(ok, c.ok) << c.name;
  }
  for (Platform p : {Platform::kAndroid, Platform::kDesktop})
    EXPECT_EQ(parsePlatform(platformName(p)), p);
}

TEST(Device, DefaultDataDirFollowsXdgThenHome) {
  ScopedEnv home("HOME", "/home/player");
  {
    // An absolute XDG path wins over HOME, which stays set for the whole test.
    ScopedEnv xdg("XDG_DATA_HOME", "/data/xdg");
    EXPECT_EQ(defaultDataDir(), "/data/xdg/salvo");
  }
  {
    ScopedEnv xdg("XDG_DATA_HOME", "relative/dir");  // invalid by the XDG rules
    EXPECT_EQ(defaultDataDir(), "/home/player/.local/share/salvo");
  }
  ScopedEnv xdg("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(defaultDataDir(), "/home/player/.local/share/salvo");
}

TEST(Device, AndroidBridgeReachesTheVibratorAndRecordsEveryCall) {
  TempDir dir;
  // The path is given with a trailing slash and must come back without it, as callers append "/al"
  // themselves. The last value says whether the device has a vibrator.
  auto d = makeDevice({Platform::kAndroid, dir.path() + "/", true});
  EXPECT_EQ(d->platform(), Platform::kAndroid);
  EXPECT_EQ(d->persistentDataPath(), dir.path()) << "no trailing slash before \"/al\"";

  std::vector<int64_t> rumbled;  // what the window's controllers would be told
  // The sink keeps a reference to the local `rumbled`, which is why it is detached before the
  // device goes away.
  d->setRumbleSink([&](int64_t ms) { rumbled.push_back(ms); });
  auto vib = vibratorOf(*d);
  ASSERT_TRUE(vib);
  EXPECT_TRUE(vib->callBool("hasVibrator"));
  EXPECT_EQ(d->takeShake(), 0.0f);
  vib->callVoid("vibrate", int64_t{50});
  float shake = d->takeShake();
  // Only a range is checked, so the strength of a 50 ms shake can be tuned without touching this
  // test.
  EXPECT_GT(shake, 0.05f);
  EXPECT_LT(shake, 0.5f);
  EXPECT_EQ(d->takeShake(), 0.0f) << "taking clears it";

  // A pattern alternates waiting and vibrating times, starting with a wait, and the 2 is the index
  // from which it repeats.
  vib->callVoid("vibrate", std::vector<int64_t>{0, 100, 50, 100}, 2);
  vib->callVoid("vibrate", int64_t{20});
  vib->callVoid("cancel");
  EXPECT_EQ(d->takeShake(), 0.0f) << "cancel stops the shake";

  auto& calls = d->vibrations();
  // Four entries: three vibrations and the cancel. The hasVibrator question is not recorded.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].kind, "vibrate");
  EXPECT_EQ(calls[0].ms, 50);
  EXPECT_EQ(calls[1].kind, "pattern");
  EXPECT_EQ(calls[1].pattern, (std::vector<int64_t>{0, 100, 50, 100}));
  EXPECT_EQ(calls[1].repeat, 2);
  EXPECT_EQ(calls[2].ms, 20);
  EXPECT_EQ(calls[3].kind, "cancel");
  // The pattern counts as 100 + 100 = 200 ms, leaving out its waits of 0 and 50, and the cancel
  // reaches the controllers as 0.
  EXPECT_EQ(rumbled, (std::vector<int64_t>{50, 200, 20, 0})) << "a pattern rumbles its on-times";
  d->standardVibration();
  EXPECT_EQ(rumbled.size(), 4u) << "the standard vibration is the shake alone";
  d->setRumbleSink({});

  // The game keeps the service for the whole process, beyond this device.
  d.reset();
  // `vib` is a shared pointer that outlives the device, so its calls must work without touching
  // the destroyed object.
  EXPECT_TRUE(vib->callBool("hasVibrator"));
  vib->callVoid("vibrate", int64_t{5});
}

// The service object exists even on a device with no vibrator; the difference shows in the answer
// of hasVibrator and in the missing shake.
TEST(Device, WithoutAVibratorTheServiceSaysSoAndDoesNotShake) {
  TempDir dir;
  auto d = makeDevice({Platform::kAndroid, dir.path(), false});
  auto vib = vibratorOf(*d);
  ASSERT_TRUE(vib);
  EXPECT_FALSE(vib->callBool("hasVibrator"));
  vib->callVoid("vibrate", int64_t{50});
  EXPECT_EQ(d->takeShake(), 0.0f);
}

TEST(Device, DesktopHasNoBridgeButTheStandardShake) {
  TempDir dir;
  LogCapture log;
  auto d = makeDevice({Platform::kDesktop, dir.path(), true});
  // A missing bridge is normal on the desktop, so this null comes without the log line that an
  // unknown class gets on Android.
  EXPECT_EQ(d->androidClass(kPlayerActivityClass), nullptr);
  d->standardVibration();
  d->standardVibration();
  ASSERT_EQ(d->vibrations().size(), 2u);
  EXPECT_EQ(d->vibrations()[0].kind, "standard");
  // Both standard vibrations happen before this one take, which then answers 0.30.
  EXPECT_NEAR(d->takeShake(), 0.30f, 1e-4);
  EXPECT_TRUE(log.lines.empty());
}

TEST(Device, UnknownNamesAnswerNothingWithOneLineEach) {
  TempDir dir;
  LogCapture log;
  auto d = makeDevice({Platform::kAndroid, dir.path(), true});
  // The same eight wrong names are asked for twice. Eight lines in the end mean that a repeat
  // stays silent.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(d->androidClass("com.example.Other"), nullptr);
    auto cls = d->androidClass(kPlayerActivityClass);
    EXPECT_EQ(cls->getStatic("otherActivity"), nullptr);
    auto activity = cls->getStatic("currentActivity");
    EXPECT_EQ(activity->callObject("getSystemService", "camera"), nullptr);
    EXPECT_EQ(activity->callObject("getPackageName", ""), nullptr);
    auto vib = activity->callObject("getSystemService", "vibrator");
    EXPECT_FALSE(vib->callBool("hasAmplitudeControl"));
    vib->callVoid("vibrate");  // no such overload
    vib->callVoid("buzz", int64_t{10});
    // hasVibrator is known to the vibrator service but not to the activity, so names are looked up
    // for each object separately.
    EXPECT_FALSE(activity->callBool("hasVibrator"));
  }
  // Calls that match no method or overload leave no entry in the record.
  EXPECT_TRUE(d->vibrations().empty());
  ASSERT_EQ(log.lines.size(), 8u);
  // "vibrate" is searched for with its empty argument list, because the name exists and only this
  // form of it is unknown.
  for (const char* name : {"com.example.Other", "otherActivity", "camera", "getPackageName",
                           "hasAmplitudeControl", "\"vibrate\"()", "buzz", "hasVibrator"})
    EXPECT_EQ(log.with(name).size(), 1u) << name;
}

TEST(Device, AdvertisingIdIsStableAndStoredInTheDataDir) {
  TempDir dir;
  std::string id;
  {
    auto d = makeDevice({Platform::kAndroid, dir.path(), true});
    id = d->advertisingId();
    EXPECT_EQ(d->advertisingId(), id);
    // The shape of a random (version 4) UUID: the third group starts with 4 and the fourth with 8,
    // 9, a or b.
    EXPECT_TRUE(std::regex_match(
        id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << id;
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "advertising_id"));
  // Opened as the desktop on purpose: the id belongs to the data directory, not to the platform.
  auto again = makeDevice({Platform::kDesktop, dir.path(), true});
  EXPECT_EQ(again->advertisingId(), id) << "the next run reads it back";
  std::string asked;
  again->requestAdvertisingId([&](const std::string& got, bool, const std::string& error) {
    asked = got;
    EXPECT_TRUE(error.empty());
  });
  // `asked` is read right after the request, so the callback has to run before
  // requestAdvertisingId returns.
  EXPECT_EQ(asked, id);

  TempDir other;
  // A fresh directory gets a fresh id, so the value is not fixed or taken from the machine.
  EXPECT_NE(makeDevice({Platform::kAndroid, other.path(), true})->advertisingId(), id);
}

TEST(Device, DamagedAdvertisingIdFileIsKeptAsideAndReplaced) {
  TempDir dir;
  testing::writeFile(dir / "advertising_id", "not an id\n");
  LogCapture log;
  // The device lives for this statement only, so the last check below has to read the replacement
  // from disk.
  auto id = makeDevice({Platform::kAndroid, dir.path(), true})->advertisingId();
  // 32 hex digits and 4 hyphens make 36 characters.
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(testing::readFile(dir / "advertising_id.damaged"), "not an id\n");
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find(dir / "advertising_id"), std::string::npos);
  EXPECT_EQ(makeDevice({Platform::kAndroid, dir.path(), true})->advertisingId(), id);
}

TEST(Device, LogFileGetsTimestampedLines) {
  TempDir dir;
  // Neither folder exists yet, so installing the log also has to create it.
  installLogFile(dir / "first");
  log::line("prefs: something to say");
  installLogFile(dir / "second");  // replaces the first file's sink
  log::line("second line");
  uninstallLogFile();
  // Must reach neither file. Each file holding one line shows both that this text is dropped and
  // that the second install cut off the first.
  log::line("after uninstall");

  auto first = testing::readLines(dir / "first/salvo.log");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      first[0], std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} prefs: something to say)")))
      << first[0];
  auto second = testing::readLines(dir / "second/salvo.log");
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second[0].find("second line"), std::string::npos);
}

TEST(StandInSocial, InitCompletesOrFailsAndAlwaysCallsBack) {
  // Runs a successful and a failing init through the same checks. The completion callback comes
  // once in both, within init itself, so a caller learns of a failure from isInitialized and not
  // from a missing callback.
  for (bool fail : {false, true}) {
    StandInSocialSdk sdk;
    // Set before init, which reads it to choose the outcome.
    sdk.failInit = fail;
    int initCalls = 0;
    std::vector<bool> hides;
    sdk.init([&] { ++initCalls; }, [&](bool shown) { hides.push_back(shown); });
    EXPECT_EQ(initCalls, 1);
    EXPECT_EQ(sdk.isInitialized(), !fail);
    EXPECT_EQ(sdk.calls, std::vector<std::string>{"init"});
    // The hide callback gets the value unchanged, and it works after a failed init as well.
    sdk.simulateHide(false);
    sdk.simulateHide(true);
    EXPECT_EQ(hides, (std::vector<bool>{false, true}));
  }
}

}  // namespace
}  // namespace salvo
