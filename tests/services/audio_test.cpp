// Audio output (silent and SDL2_mixer on SDL's dummy device) and the AudioSource component.
#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "tests/services/test_support.h"

namespace salvo {
namespace {

using testing::LogCapture;
using testing::ScopedEnv;
using testing::TempDir;

// Six names, a count the mixer test relies on when it adds up the recorded plays. "break" stands
// first, which that test checks too.
const std::vector<std::string> kClips = {"break", "ring", "fire", "burst", "finish", "click"};

// A pause does not stop the record: "ring" is played while paused and still appears, in the order
// of the calls.
TEST(Audio, SilentOutputRecordsPlaysInOrder) {
  auto a = makeSilentAudio();
  a->play("break", 1);
  a->pauseAll(true);
  a->play("ring", 0.5f);
  a->pauseAll(false);
  EXPECT_EQ(a->plays(), (std::vector<std::string>{"break", "ring"}));
}

TEST(Audio, MixerPlaysTheShippedClipsAndNamesBadOnesOnce) {
  // Set before the output is made, because SDL picks its driver when audio starts.
  ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
  LogCapture log;
  auto a = makeMixerAudio(std::string(SALVO_CONTENT_DIR) + "/sounds");
  // Where even the dummy driver fails to open, the Mix_ counts below would have no mixer to ask,
  // so the test is skipped.
  if (!log.with("playing silent").empty()) GTEST_SKIP() << log.lines[0];

  for (auto& clip : kClips) a->play(clip, 0.7f);
  // The message reads lines[0] only when the check fails, that is, when there is at least one
  // line.
  EXPECT_TRUE(log.lines.empty()) << "every shipped clip loads: " << log.lines[0];
  EXPECT_GE(Mix_Playing(-1), 1) << "the 0.8 s chime is still playing";
  // SDL_mixer marks a pause with SDL's tick count, which is still 0 in the first millisecond.
  SDL_Delay(2);
  a->pauseAll(true);
  // Channel -1 asks SDL_mixer for a count over all channels, so one paused clip is enough here and
  // none may remain after the resume.
  EXPECT_GE(Mix_Paused(-1), 1);
  a->pauseAll(false);
  EXPECT_EQ(Mix_Paused(-1), 0);

  // Two rounds of three bad names make six failing plays but only three log lines, so a name is
  // reported on its first failure alone.
  for (int i = 0; i < 2; ++i) {
    a->play("nosuch", 1);
    a->play("../sounds/break", 1);  // scene data must not leave the sounds folder
    a->play("/etc/hostname", 1);
  }
  ASSERT_EQ(log.lines.size(), 3u);
  EXPECT_EQ(log.with("\"nosuch\"").size(), 1u);
  EXPECT_EQ(log.with("\"../sounds/break\"").size(), 1u);
  EXPECT_EQ(log.with("\"/etc/hostname\"").size(), 1u);
  // Refused clips are recorded as well: 6 shipped plays + 2 rounds x 3 bad names = 12.
  EXPECT_EQ(a->plays().size(), kClips.size() + 6);
  EXPECT_EQ(a->plays().front(), "break");
  EXPECT_EQ(a->plays().back(), "/etc/hostname");
}

TEST(Audio, ADamagedClipIsNamedOnceAndTheOthersPlayOn) {
  ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
  TempDir dir;
  // The text begins like a WAV header but holds no usable sound, so the file is found and then
  // fails to load, unlike a missing name.
  testing::writeFile(dir / "fire.wav", "RIFF....WAVE but cut off here");
  std::filesystem::copy_file(std::string(SALVO_CONTENT_DIR) + "/sounds/click.wav",
                             dir / "click.wav");
  LogCapture log;
  auto a = makeMixerAudio(dir.path());
  if (!log.with("playing silent").empty()) GTEST_SKIP() << log.lines[0];
  // "fire" fails three times for one line, while the intact clip beside it is played between the
  // failures.
  for (int i = 0; i < 3; ++i) {
    a->play("fire", 1);
    a->play("click", 1);
  }
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("\"fire\""), std::string::npos) << log.lines[0];
  EXPECT_GE(Mix_Playing(-1), 1) << "the click still plays";
}

TEST(Audio, NoAudioDeviceFallsBackToSilenceWithOneLine) {
  // SDL knows no driver of this name, so opening audio fails on any machine.
  ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
  LogCapture log;
  auto a = makeMixerAudio(std::string(SALVO_CONTENT_DIR) + "/sounds");
  a->play("break", 1);
  a->play("break", 1);
  a->pauseAll(true);
  // The fallback still records plays, and the pause above must work with no mixer open. The single
  // line comes from the failed opening, not from the two plays.
  EXPECT_EQ(a->plays(), (std::vector<std::string>{"break", "break"}));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("audio:"), std::string::npos);
}

// libasound's own complaints must not reach the console ahead of the game's one line.
TEST(Audio, NoSoundCardGivesOnlyTheGamesOwnLine) {
  ScopedEnv driver("SDL_AUDIODRIVER", "alsa");
  ScopedEnv card("ALSA_CARD", "salvo-no-such-card");  // the default device names this card
  TempDir dir;
  std::string err = dir / "stderr.txt";
  // Flushed before descriptor 2 is swapped, so text already buffered goes to the console and not
  // into the file.
  fflush(stderr);
  // The descriptor itself is redirected, since libasound prints from C code that a log capture
  // does not see. The copy in `saved` is what brings the console back.
  int saved = dup(2);
  FILE* f = fopen(err.c_str(), "w");
  ASSERT_TRUE(f);
  dup2(fileno(f), 2);
  LogCapture log;
  auto a = makeMixerAudio(std::string(SALVO_CONTENT_DIR) + "/sounds");
  fflush(stderr);
  // The console is restored before the checks, so their failure messages can be seen.
  dup2(saved, 2);
  close(saved);
  fclose(f);
  std::ifstream in(err);
  std::string printed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Two outcomes say nothing about the complaints and are skipped: a device that opened after all,
  // and an SDL built without ALSA.
  if (log.with("playing silent").empty()) GTEST_SKIP() << "a sound device opened all the same";
  if (!log.with("not available").empty())
    GTEST_SKIP() << "SDL has no ALSA driver: " << log.lines[0];
  EXPECT_EQ(printed.find("ALSA lib"), std::string::npos) << printed;
  EXPECT_EQ(log.lines.size(), 1u);
}

// Gives each test its own folder, an engine on that folder and a silent output. The output is not
// wired to the engine until a test does so. `dir` is declared before `engine`, which is built from
// its path.
class AudioSourceTest : public ::testing::Test {
 protected:
  // Makes the given text the only scene in the build list, hence index 0. A failed ASSERT leaves
  // only this helper, not the test that called it.
  void load(const std::string& sceneJson) {
    testing::writeFile(dir / "scene.json", sceneJson);
    engine.setBuildList({"scene.json"});
    std::string error;
    ASSERT_TRUE(engine.loadSceneNow(0, &error)) << error;
  }
  TempDir dir;
  Engine engine{dir.path()};
  std::unique_ptr<AudioOutput> out = makeSilentAudio();
};

TEST_F(AudioSourceTest, PlaysItsClipThroughTheEngineOutputDirectlyOrByName) {
  load(R"({"objects": [
    {"name": "Crate", "components": [{"type": "AudioSource", "clip": "break", "volume": 0.5}]},
    {"name": "Mute", "components": [{"type": "AudioSource"}]}]})");
  auto* src = engine.find("Crate")->get<AudioSource>();
  ASSERT_TRUE(src);
  EXPECT_EQ(src->volume, 0.5f);

  src->play();  // no output wired: nothing, no crash
  // The engine gets a plain pointer; the fixture keeps ownership.
  engine.services().audio = out.get();
  src->play();
  EXPECT_TRUE(src->classInfo().call(*src, "Play"));
  // Two entries for three plays: the one before the wiring left no trace, and the call by name
  // counts like the direct one.
  EXPECT_EQ(out->plays(), (std::vector<std::string>{"break", "break"}));

  LogCapture log;
  auto* silent = engine.find("Mute")->get<AudioSource>();
  // With no clip set, playing records nothing and logs one line naming the object, not one for
  // each attempt.
  silent->play();
  silent->play();
  EXPECT_EQ(out->plays().size(), 2u);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("\"Mute\""), std::string::npos) << log.lines[0];
}

TEST_F(AudioSourceTest, AClipThatIsNotTextIsALoadErrorNamingTheField) {
  // Written by hand because load() asserts success, and here the load has to fail.
  testing::writeFile(dir / "scene.json",
                     R"({"objects": [{"name": "Crate", "components": [
                          {"type": "AudioSource", "clip": 3}]}]})");
  engine.setBuildList({"scene.json"});
  LogCapture log;
  std::string error;
  EXPECT_FALSE(engine.loadSceneNow(0, &error));
  EXPECT_NE(error.find("scene.json"), std::string::npos) << error;
  EXPECT_NE(error.find("clip"), std::string::npos) << error;
}

}  // namespace
}  // namespace salvo
