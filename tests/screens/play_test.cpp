// The play command on a real X server (Xvfb), driven like a person: the pointer moves onto the
// window and the left button stays down for three seconds (XTEST, tools/xtest_hold.py). The
// game closes itself after --max-ticks, and its data directory shows that balls were fired.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string_view>

#include "tests/game/game_support.h"

extern char** environ;

namespace salvo {
namespace {

using gametest::TempDir;

std::string onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string d; std::getline(dirs, d, ':');)
    if (!d.empty() && access((d + "/" + name).c_str(), X_OK) == 0) return d + "/" + name;
  return "";
}

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs argv with stdout and stderr into `log`; the exit code, or -1.
int run(std::vector<std::string> args, const std::vector<std::string>& env,
        const std::string& log) {
  pid_t pid = fork();
  if (pid == 0) {
    FILE* o = freopen(log.c_str(), "w", stdout);
    (void)o;
    dup2(fileno(stdout), fileno(stderr));
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> e = env;
    for (auto& s : e) envp.push_back(s.data());
    envp.push_back(nullptr);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// This process's environment without the named variables (the runs set their own).
std::vector<std::string> environWithout(std::initializer_list<std::string_view> names) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view v(*e);
    bool dropped = std::any_of(names.begin(), names.end(), [&](std::string_view n) {
      return v.size() > n.size() && v.substr(0, n.size()) == n && v[n.size()] == '=';
    });
    if (!dropped) env.push_back(*e);
  }
  return env;
}

TEST(PlayCommand, HoldingTheMouseOnTheWindowFiresBalls) {
  std::string xvfb = onPath("xvfb-run");
  if (xvfb.empty()) GTEST_SKIP() << "xvfb-run is not installed (scripts/setup.sh adds it)";
  TempDir dir;
  std::string data = dir / "data", state = dir / "state.json", log = dir / "log.txt";

  // The window goes on the X server, whatever the test's own SDL settings are.
  std::vector<std::string> env =
      environWithout({"SDL_VIDEODRIVER", "SDL_AUDIODRIVER", "WAYLAND_DISPLAY"});
  env.push_back("SDL_VIDEODRIVER=x11");
  env.push_back("SDL_AUDIODRIVER=dummy");

  std::string helper = std::string(SALVO_TEST_FIXTURES) + "/../../tools/xtest_hold.py";
  int rc = run({xvfb, "-a", "-s", "-screen 0 720x1280x24", "python3", helper, "--hold", "3", "--",
                SALVO_BINARY, "--data-dir", data, "--max-ticks", "480", "--state", state,
                "--frame-report"},
               env, log);
  std::string out = readAll(log);
  ASSERT_EQ(rc, 0) << out;
  ASSERT_NE(out.find("xtest_hold: button up"), std::string::npos) << out;
  // A good start says nothing on the terminal; the log has it.
  EXPECT_NE(readAll(data + "/salvo.log").find("window: 540x960"), std::string::npos)
      << "a phone-sized window\n"
      << readAll(data + "/salvo.log");
  EXPECT_EQ(out.find("window: "), std::string::npos) << out;

  // Every ball either breaks the first gate or is thrown back and fails the attempt.
  std::string events = readAll(data + "/events.jsonl");
  EXPECT_TRUE(events.find("\"STARTLEVEL\"") != std::string::npos ||
              events.find("\"LEVELFAILED\"") != std::string::npos)
      << events;
  nlohmann::json st = nlohmann::json::parse(readAll(state), nullptr, false);
  ASSERT_FALSE(st.is_discarded()) << "state written when the window closed";
  EXPECT_EQ(st["flags"]["Test1.flag"], true) << "a ball left the cannon";
  EXPECT_FALSE(st["labels"].contains("Canvas/StartText")) << "the first shot hid the start screen";
  // The frame report timed the press to the first frame that showed its ball.
  EXPECT_NE(out.find("salvo: input to screen (a press to the first frame showing its ball): median"),
            std::string::npos)
      << out;
}

// A play in the window, recorded (--record) while XTEST presses the mouse, replays headless
// from the recording to the same end state, state_hash included; without the recording the
// headless run ends elsewhere, so the hash tells the two apart.
TEST(PlayCommand, RecordedWindowPlayReplaysHeadlessToTheSameState) {
  std::string xvfb = onPath("xvfb-run");
  if (xvfb.empty()) GTEST_SKIP() << "xvfb-run is not installed (scripts/setup.sh adds it)";
  TempDir dir;
  std::string rec = dir / "play.json", log = dir / "log.txt";
  std::vector<std::string> env =
      environWithout({"SDL_VIDEODRIVER", "SDL_AUDIODRIVER", "WAYLAND_DISPLAY"});
  std::vector<std::string> headlessEnv = env;
  env.push_back("SDL_VIDEODRIVER=x11");
  env.push_back("SDL_AUDIODRIVER=dummy");
  headlessEnv.push_back("SDL_AUDIODRIVER=dummy");

  std::string helper = std::string(SALVO_TEST_FIXTURES) + "/../../tools/xtest_hold.py";
  const std::string frames = "600";
  int rc = run({xvfb,         "-a",           "-s",       "-screen 0 720x1280x24",
                "python3",    helper,         "--hold",   "0.4",
                "--timeout",  "240",          "--",       SALVO_BINARY,
                "--data-dir", dir / "window", "--record", rec,
                "--frames",   frames,         "--state",  dir / "window.json"},
               env, log);
  std::string out = readAll(log);
  ASSERT_EQ(rc, 0) << out;
  ASSERT_NE(out.find("xtest_hold: button up"), std::string::npos) << out;
  nlohmann::json steps = nlohmann::json::parse(readAll(rec), nullptr, false);
  ASSERT_TRUE(steps.is_array()) << readAll(rec);
  bool pressed = false;
  for (const auto& s : steps) pressed |= s.value("hold", false);
  EXPECT_TRUE(pressed) << "the press was recorded\n" << steps.dump();

  for (const char* which : {"replay", "idle"}) {
    std::vector<std::string> args = {
        SALVO_BINARY, "--headless", "--data-dir", dir / which,
        "--frames",   frames,       "--state",    dir / (std::string(which) + ".json")};
    if (std::string(which) == "replay") args.insert(args.end(), {"--script", rec});
    ASSERT_EQ(run(args, headlessEnv, dir / "headless.txt"), 0) << readAll(dir / "headless.txt");
  }
  auto state = [&](const std::string& name) {
    return nlohmann::json::parse(readAll(dir / (name + ".json")), nullptr, false);
  };
  nlohmann::json window = state("window"), replay = state("replay"), idle = state("idle");
  ASSERT_TRUE(window.contains("state_hash")) << window.dump();
  EXPECT_EQ(window["flags"]["Test1.flag"], true) << "a ball left the cannon in the window";
  EXPECT_EQ(replay["state_hash"], window["state_hash"]);
  for (const char* key : {"flags", "prefs", "labels", "frame"})
    EXPECT_EQ(replay[key], window[key]) << key;
  EXPECT_NE(idle["state_hash"], window["state_hash"]);
}

// What leaves the mixer in the window, through SDL's disk audio driver (the mixer's 16-bit
// stereo written to a file in real time): a shot is heard; with the sound switched off on the
// start screen the same shot, and the switch's own press, leave pure silence.
TEST(PlayCommand, AShotIsHeardAndSoundOffIsSilence) {
  TempDir dir;
  std::vector<std::string> env =
      environWithout({"SDL_VIDEODRIVER", "SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE"});
  env.push_back("SDL_VIDEODRIVER=offscreen");
  env.push_back("SDL_AUDIODRIVER=disk");

  struct Run {
    const char* name;
    bool soundOff;
  };
  for (Run r : {Run{"on", false}, Run{"off", true}}) {
    SCOPED_TRACE(std::string("sound ") + r.name);
    std::string base = dir / r.name, script = base + "-script.json", audio = base + ".raw";
    std::string steps = R"([{"frame": 40, "hold": true}, {"frame": 42, "hold": false}])";
    if (r.soundOff)
      steps = R"([{"frame": 10, "click": "Canvas/Menu/SettingsMenu/Unmute"},)" + steps.substr(1);
    { std::ofstream(script) << steps; }
    std::vector<std::string> runEnv = env;
    runEnv.push_back("SDL_DISKAUDIOFILE=" + audio);
    int rc = run({SALVO_BINARY, "--data-dir", base, "--script", script, "--frames", "100",
                  "--state", base + ".json"},
                 runEnv, base + ".log");
    std::string out = readAll(base + ".log");
    ASSERT_EQ(rc, 0) << out;
    ASSERT_EQ(out.find("playing silent"), std::string::npos) << "the disk device opened\n" << out;
    nlohmann::json st = nlohmann::json::parse(readAll(base + ".json"), nullptr, false);
    ASSERT_FALSE(st.is_discarded()) << out;
    EXPECT_EQ(st["flags"]["Test1.flag"], true) << "a ball left the cannon";
    EXPECT_EQ(st["flags"]["Settings.mut"], !r.soundOff);

    std::string raw = readAll(audio);
    size_t samples = raw.size() / 2;
    ASSERT_GT(samples, 44100u) << "over half a second of stereo output";
    int peak = 0;
    for (size_t i = 0; i < samples; ++i) {
      int v = static_cast<int16_t>(static_cast<uint8_t>(raw[2 * i]) |
                                   static_cast<uint8_t>(raw[2 * i + 1]) << 8);
      peak = std::max(peak, std::abs(v));
    }
    if (r.soundOff)
      EXPECT_EQ(peak, 0);
    else
      EXPECT_GT(peak, 3000) << "the shot is loud enough to hear";
  }
}

// F11 on an X server with no window manager (xvfb-run starts none): the window really covers
// the screen, F11 again gives it its place back, and the view is laid out for the window as it
// is, not for the size SDL was asked for.
TEST(PlayCommand, FullscreenWithoutAWindowManagerKeepsTheViewOnTheWindow) {
  std::string xvfb = onPath("xvfb-run");
  if (xvfb.empty()) GTEST_SKIP() << "xvfb-run is not installed (scripts/setup.sh adds it)";
  TempDir dir;
  std::vector<std::string> env =
      environWithout({"SDL_VIDEODRIVER", "SDL_AUDIODRIVER", "WAYLAND_DISPLAY"});
  env.push_back("SDL_VIDEODRIVER=x11");
  env.push_back("SDL_AUDIODRIVER=dummy");
  std::string helper = std::string(SALVO_TEST_FIXTURES) + "/../../tools/xtest_hold.py";

  for (bool startFull : {false, true}) {
    SCOPED_TRACE(startFull ? "opened with --fullscreen" : "opened as a window");
    std::string base = dir / (startFull ? "full" : "window"), log = base + ".log";
    std::vector<std::string> args = {
        xvfb,       "-a",         "-s",         "-screen 0 720x1280x24",
        "python3",  helper,       "--hold",     "0",
        "--keys",   "F11,F11",    "--timeout",  "120",
        "--",       SALVO_BINARY, "--data-dir", base,
        "--frames", "300",        "--state",    base + ".json"};
    if (startFull) args.push_back("--fullscreen");
    ASSERT_EQ(run(args, env, log), 0) << readAll(log);
    std::string out = readAll(log);
    const std::string screen = "window 720x1280 at 0,0", window = "window 540x960 at 90,160";
    const std::string first = startFull ? window : screen, second = startFull ? screen : window;
    size_t one = out.find("key F11; " + first);
    EXPECT_NE(one, std::string::npos) << out;
    EXPECT_NE(out.find("key F11; " + second, one + 1), std::string::npos) << out;
    nlohmann::json st = nlohmann::json::parse(readAll(base + ".json"), nullptr, false);
    ASSERT_FALSE(st.is_discarded()) << out;
    nlohmann::json expected = startFull ? nlohmann::json{720, 1280} : nlohmann::json{540, 960};
    EXPECT_EQ(st["screen"], expected) << "laid out for the window as it is";
  }
}

}  // namespace
}  // namespace salvo
