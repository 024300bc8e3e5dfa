// The headless runner as a user runs it: flags, the state document, determinism, bad input.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The result of one run: the exit code and all that the program wrote to stderr. The code stays -1
// unless the process exited normally, a value no real exit status (0 to 255) can take.
struct Outcome {
  int rc = -1;
  std::string err;
};

class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random suffix keeps test processes running side by side apart. create_directories
    // accepts a folder that already exists, so a repeated name would be shared without an error.
    std::mt19937 rng(std::random_device{}());
    dir = fs::temp_directory_path() / ("salvo-runner-" + std::to_string(rng()));
    fs::create_directories(dir);
  }
  // Runs after a failed ASSERT too, so nothing remains on disk to look at; that is why the
  // assertions print the captured stderr.
  void TearDown() override { fs::remove_all(dir); }

  Outcome salvo(const std::string& args) { return run(SALVO_BINARY, args); }
  // Another program of the build: "salvo-autoplay", "salvo-cohort".
  Outcome tool(const std::string& name, const std::string& args) {
    std::string bin = SALVO_BINARY;
    return run(bin.substr(0, bin.rfind('/') + 1) + name, args);
  }
  Outcome run(const std::string& program, const std::string& args) {
    std::string errFile = (dir / "stderr.txt").string();
    std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER '" + program + "' " +
                      args + " 2>'" + errFile + "' >/dev/null";
    Outcome r;
    int status = std::system(cmd.c_str());
    r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(errFile);
    std::stringstream ss;
    ss << in.rdbuf();
    r.err = ss.str();
    return r;
  }
  std::string path(const std::string& name) { return (dir / name).string(); }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir / name) << text;
  }
  json readJson(const std::string& name) {
    std::ifstream in(dir / name);
    return json::parse(in);
  }
  std::vector<json> readLines(const std::string& name) {
    std::vector<json> out;
    std::ifstream in(dir / name);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) out.push_back(json::parse(line));
    return out;
  }
  fs::path dir;
};

TEST_F(RunnerTest, StateDocumentHasEverySection) {
  Outcome r = salvo("--headless --data-dir '" + path("data") + "' --frames 30 --state '" +
                    path("state.json") + "'");
  ASSERT_EQ(r.rc, 0) << r.err;
  json s = readJson("state.json");
  EXPECT_EQ(s["scene"]["index"], 0);
  EXPECT_EQ(s["scene"]["name"], "Level1");
  EXPECT_EQ(s["time_scale"], 1.0);
  // These contains checks must come before the lookup by key: operator[] on a non-const json
  // inserts a null for a missing key, and contains would then be true.
  EXPECT_TRUE(s["flags"].contains("Green.combo"));
  EXPECT_TRUE(s["flags"].contains("CubeScript.loaded"));
  EXPECT_EQ(s["flags"]["CubeScript.loaded"], true);
  EXPECT_EQ(s["prefs"]["Last_Level"], 0);
  EXPECT_FALSE(s["labels"].empty());
  EXPECT_TRUE(fs::exists(dir / "data" / "prefs.db"));
}

TEST_F(RunnerTest, SameInputsGiveTheSameRun) {
  write("script.json", R"([{"frame": 20, "hold": true}, {"frame": 400, "hold": false},
                           {"frame": 420, "pointer": [270, 900]}, {"frame": 430, "hold": true}])");
  // Each run has its own data directory, so preferences saved by the first can't influence the
  // second.
  for (const char* n : {"a", "b"}) {
    Outcome r =
        salvo(std::string("--headless --data-dir '") + path(n) + "' --frames 700 --script '" +
              path("script.json") + "' --events '" + path(std::string(n) + ".jsonl") +
              "' --state '" + path(std::string(n) + ".json") + "'");
    ASSERT_EQ(r.rc, 0) << r.err;
  }
  json a = readJson("a.json"), b = readJson("b.json");
  EXPECT_EQ(a["flags"], b["flags"]);
  EXPECT_EQ(a["prefs"], b["prefs"]);
  EXPECT_EQ(a["labels"], b["labels"]);
  auto ea = readLines("a.jsonl"), eb = readLines("b.jsonl");
  // Must stop the test on a mismatch, since the loop indexes both lists by the size of the first.
  // Only name, properties and seq are compared; other fields of an event may differ.
  ASSERT_EQ(ea.size(), eb.size());
  for (size_t i = 0; i < ea.size(); ++i) {
    EXPECT_EQ(ea[i]["name"], eb[i]["name"]);
    EXPECT_EQ(ea[i]["properties"], eb[i]["properties"]);
    EXPECT_EQ(ea[i]["seq"], eb[i]["seq"]);
  }
}

TEST_F(RunnerTest, BadInputIsRefusedWithAMessage) {
  struct Case {
    std::string args;
    int rc;
    std::string mention;
  };
  write("broken.json", "[{\"frame\": 3, \"hold\": ");
  write("twoactions.json", R"([{"frame": 3, "hold": true, "click": "Canvas"}])");
  write("overflow.json", R"([{"frame": 3, "pointer": [1e400, 0]}])");
  write("afile", "not a directory");
  write("farframe.json", R"([{"frame": 9223372036854775000, "hold": true}])");
  write("unknown.json", R"([{"frame": 3, "hold": true}, {"frame": 9, "jump": true}])");
  fs::create_directories(dir / "folder.json");
  // A content folder whose build list points out of it, at a file with a secret first line.
  fs::create_directories(dir / "outside" / "content");
  write("outside/secret.json", "TOPSECRET");
  write("outside/content/build.json", R"(["../secret.json"])");
  std::string data = " --data-dir '" + path("data") + "'";
  std::vector<Case> cases = {
      {"--headless --frames ten" + data, 2, "--frames takes a whole number, not \"ten\""},
      {"--headless --platform ios" + data, 2, "android or desktop"},
      {"--headless --size 10" + data, 2, "--size"},
      {"--bogus" + data, 2, "unknown option --bogus"},
      {"--headless --script '" + path("missing.json") + "'" + data, 2, "missing.json"},
      {"--headless --script '" + path("broken.json") + "'" + data, 2, "valid JSON"},
      {"--headless --script '" + path("twoactions.json") + "'" + data, 2, "exactly one action"},
      {"--headless --script '" + path("unknown.json") + "'" + data, 2,
       "unknown.json: /1: expected an action of \"hold\", \"pointer\", \"click\", \"ad\""},
      {"--headless --script '" + path("folder.json") + "'" + data, 2,
       "folder.json: /: expected a regular file, found a folder"},
      {"--headless --script /dev/zero" + data, 2,
       "/dev/zero: /: expected a regular file, found a character device"},
      {"--headless --frames 1 --state '" + path("no/such/dir/state.json") + "'" + data, 1,
       "cannot write"},
      {"--headless --frames 1 --content-dir '" + path("nocontent") + "'" + data, 1, "build.json"},
      {"--headless --seconds nan" + data, 2, "--seconds takes a number, not \"nan\""},
      {"--headless --seconds inf" + data, 2, "--seconds takes a number, not \"inf\""},
      {"--headless --script '" + path("overflow.json") + "'" + data, 2, "overflow.json"},
      {"--headless --frames 1 --data-dir '" + path("afile") + "'", 1, "data directory"},
      // Runs longer than 10 days of game time would never end in practice.
      {"--headless --seconds 1e300" + data, 2, "10 days of game time"},
      {"--headless --frames 9000000000" + data, 2, "10 days of game time"},
      {"--headless --script '" + path("farframe.json") + "'" + data, 2, "10 days of game time"},
      {"--headless --frames 1 --content-dir '" + path("outside/content") + "'" + data, 1,
       "inside the content folder"},
  };
  for (auto& c : cases) {
    Outcome r = salvo(c.args);
    EXPECT_EQ(r.rc, c.rc) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.mention), std::string::npos) << c.args << "\n" << r.err;
    EXPECT_EQ(r.err.find("TOPSECRET"), std::string::npos) << "no file outside is read";
  }
}

// Every number is read whole, in each program; "--name=value" is "--name value".
TEST_F(RunnerTest, NumbersAreReadWholeAndOptionsTakeTheirValueEitherWay) {
  const std::string data = " --data-dir '" + path("data") + "'";
  const std::string work = " --work-dir '" + path("work") + "'";
  struct Case {
    std::string program, args;
    int rc;
    std::string said;  // the first line on stderr
  };
  const std::vector<Case> cases = {
      {"salvo", "--headless --frames 10abc" + data, 2,
       "salvo: --frames takes a whole number, not \"10abc\""},
      {"salvo", "--headless --frames 1e99" + data, 2,
       "salvo: --frames takes a whole number, not \"1e99\""},
      {"salvo", "--headless --frames ' 10'" + data, 2,
       "salvo: --frames takes a whole number, not \" 10\""},
      {"salvo", "--headless --frames ''" + data, 2,
       "salvo: --frames takes a whole number, not \"\""},
      {"salvo", "--headless --frames 99999999999999999999999" + data, 2,
       "salvo: --frames takes at most 51840000 (10 days of game time)"},
      {"salvo", "--headless --frames -3" + data, 2, "salvo: --frames takes 0 or more"},
      {"salvo", "--headless --seconds 2x" + data, 2, "salvo: --seconds takes a number, not \"2x\""},
      {"salvo", "--headless --seconds 1e99" + data, 2,
       "salvo: --seconds takes at most 864000 (10 days of game time)"},
      {"salvo", "--max-ticks 5s" + data, 2, "salvo: --max-ticks takes a whole number, not \"5s\""},
      {"salvo", "--headless --size 540x960junk" + data, 2,
       "salvo: --size takes WxH from 16x16 to 8192x8192, e.g. 540x960, not \"540x960junk\""},
      {"salvo", "--headless --size 540" + data, 2,
       "salvo: --size takes WxH from 16x16 to 8192x8192, e.g. 540x960, not \"540\""},
      {"salvo", "--headless --size x960" + data, 2,
       "salvo: --size takes WxH from 16x16 to 8192x8192, e.g. 540x960, not \"x960\""},
      {"salvo", "--headless --size 9000x960" + data, 2,
       "salvo: --size takes WxH from 16x16 to 8192x8192, e.g. 540x960, not \"9000x960\""},
      {"salvo", "--headless=yes --frames 1" + data, 2, "salvo: --headless takes no value"},
      {"salvo", "--headless --frames=" + data, 2, "salvo: --frames takes a whole number, not \"\""},
      {"salvo", "--headless" + data + " --frames", 2, "salvo: --frames needs a value"},
      {"salvo-autoplay", "--level 3x --script '" + path("a.json") + "'", 2,
       "salvo-autoplay: --level takes a build index from 0 to 99, not \"3x\""},
      {"salvo-autoplay", "--level 100 --script '" + path("a.json") + "'", 2,
       "salvo-autoplay: --level takes a build index from 0 to 99, not \"100\""},
      {"salvo-autoplay", "--human --level 0 --seed 7.5", 2,
       "salvo-autoplay: --seed takes a whole number of 0 or more, not \"7.5\""},
      {"salvo-autoplay", "--human --level 0 --seed 1 --attempts 2k", 2,
       "salvo-autoplay: --attempts takes a whole number of 0 or more, not \"2k\""},
      {"salvo-autoplay", "--fail=no --level 0 --script '" + path("a.json") + "'", 2,
       "salvo-autoplay: --fail takes no value"},
      {"salvo-cohort", "--players 3x" + work, 2,
       "salvo-cohort: --players takes a whole number of 0 or more, not \"3x\""},
      {"salvo-cohort", "--players 1 --seed -1" + work, 2,
       "salvo-cohort: --seed takes a whole number of 0 or more, not \"-1\""},
      {"salvo-cohort", "--players 1 --max-attempts 0" + work, 2,
       "salvo-cohort: --max-attempts takes a whole number of 1 or more, not \"0\""},
      // The same options with "=": taken, and they run.
      {"salvo", "--headless --frames=10 --state='" + path("s.json") + "'" + data, 0, ""},
      {"salvo-autoplay", "--level=1 --script='" + path("a.json") + "'", 0, ""},
      {"salvo-cohort", "--players=0 --work-dir='" + path("work") + "'", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " " + c.args);
    Outcome r = c.program == "salvo" ? salvo(c.args) : tool(c.program, c.args);
    EXPECT_EQ(r.rc, c.rc) << r.err;
    if (c.rc != 0) {
      EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.said);
    }
  }
  EXPECT_EQ(readJson("s.json")["frame"], 10) << "--frames=10 ran ten frames";
  EXPECT_FALSE(readJson("a.json").empty()) << "--level=1 played and wrote its timeline";
}

// Text from outside cannot forge a log line: control characters are written as escapes.
TEST_F(RunnerTest, AClickPathWithANewlineStaysOnItsOwnLogLine) {
  write("click.json", R"([{"frame": 2, "click": "Canvas\nFORGED line\u001b[2J"}])");
  Outcome r = salvo("--headless --frames 5 --script '" + path("click.json") + "' --data-dir '" +
                    path("data") + "'");
  ASSERT_EQ(r.rc, 0) << r.err;
  std::ifstream in(dir / "data" / "salvo.log");
  bool named = false;
  for (std::string line; std::getline(in, line);) {
    // rfind with position 0 matches only at the start of the line, which is where the text would
    // land if the newline were written raw.
    EXPECT_NE(line.rfind("FORGED", 0), 0u) << line;
    EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
    // Looks for the escapes spelled out, a backslash followed by n. If the log is missing, `named`
    // stays false and the test fails.
    named = named || line.find("Canvas\\nFORGED line\\x1b[2J") != std::string::npos;
  }
  EXPECT_TRUE(named) << "the ignored click is logged, escaped";
}

TEST_F(RunnerTest, WithoutAWindowSystemThePlayCommandRunsHeadless) {
  Outcome r =
      salvo("--data-dir '" + path("data") + "' --frames 5 --state '" + path("s.json") + "'");
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.err.find("running headless"), std::string::npos) << r.err;
  EXPECT_EQ(readJson("s.json")["scene"]["index"], 0);
}

}  // namespace

namespace {

// The bot's timeline, replayed by the runner in another process, plays the same game.
TEST_F(RunnerTest, AutoplayTimelineReplaysInTheRunner) {
  // Takes the tool from the binary's own folder: /b/salvo becomes /b/salvo-autoplay. SALVO_BINARY
  // therefore has to contain a slash.
  std::string tool =
      std::string(SALVO_BINARY).substr(0, std::string(SALVO_BINARY).rfind('/')) + "/salvo-autoplay";
  for (bool failIt : {false, true}) {
    SCOPED_TRACE(failIt ? "fail" : "complete");
    std::string tag = failIt ? "f" : "c";
    // The tool must run first: it writes the script, and the folder given as --replay-dir is the
    // data directory the runner then starts from.
    std::string cmd = "'" + tool + "' --level 2 " + (failIt ? "--fail " : "") + "--script '" +
                      path(tag + ".json") + "' --replay-dir '" + path(tag + "data") +
                      "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    Outcome r = salvo("--headless --data-dir '" + path(tag + "data") + "' --script '" +
                      path(tag + ".json") + "' --frames 2400 --state '" + path(tag + "s.json") +
                      "' --events '" + path(tag + "e.jsonl") + "'");
    ASSERT_EQ(r.rc, 0) << r.err;
    json s = readJson(tag + "s.json");
    EXPECT_EQ(s["scene"]["index"], 2);
    bool finished = s["labels"].contains("Canvas/NextLevelButton/NextLevelText");
    int failures = 0;
    // Each comparison adds 0 or 1. The label and the event count are separate signs of the
    // outcome, and both must agree with `failIt`.
    for (auto& e : readLines(tag + "e.jsonl")) failures += e["name"] == "LEVELFAILED";
    EXPECT_EQ(finished, !failIt);
    EXPECT_EQ(failures > 0, failIt);
  }
}

}  // namespace

// The chooser as a player opens it on a fresh install: a locked design, back, choose, fire.
TEST_F(RunnerTest, ChooserOnAFreshInstallChoosesTheDefaultAndFiresAfterwards) {
  write("browse.json", R"([{"frame": 10, "click": "Canvas/Menu/StartMenu/CannonType"},
                           {"frame": 20, "click": "CanvasCannon/rightarrow"}])");
  Outcome r = salvo("--headless --data-dir '" + path("a") + "' --frames 40 --script '" +
                    path("browse.json") + "' --state '" + path("browse.state.json") + "'");
  ASSERT_EQ(r.rc, 0) << r.err;
  json s = readJson("browse.state.json");
  EXPECT_EQ(s["labels"]["CanvasCannon/InfoText"],
            "<font=\"NotoSansDisplay-Bold SDF\">REACH LEVEL <font=\"KremlinKommisar SDF\">2");
  EXPECT_EQ(s["buttons"]["CanvasCannon/ChooseButton"], false);
  EXPECT_EQ(s["cameras"]["ChooseCannon/SecondCamera"], true);
  EXPECT_EQ(s["cameras"]["Main Camera"], false);

  // Frame 60 appears twice because a step may carry exactly one action: one moves the pointer, the
  // other presses.
  write("choose.json", R"([{"frame": 10, "click": "Canvas/Menu/StartMenu/CannonType"},
                           {"frame": 20, "click": "CanvasCannon/rightarrow"},
                           {"frame": 30, "click": "CanvasCannon/leftarrow"},
                           {"frame": 40, "click": "CanvasCannon/ChooseButton"},
                           {"frame": 60, "pointer": [270, 480]},
                           {"frame": 60, "hold": true}, {"frame": 62, "hold": false}])");
  // A second fresh data directory, so nothing from the browsing run carries over.
  r = salvo("--headless --data-dir '" + path("b") + "' --frames 90 --script '" +
            path("choose.json") + "' --events '" + path("choose.jsonl") + "' --state '" +
            path("choose.state.json") + "'");
  ASSERT_EQ(r.rc, 0) << r.err;
  // ordered_json keeps the keys in file order, so the dump() comparisons check that order too.
  // Plain json sorts them and would put cannon_type before level_number.
  std::vector<nlohmann::ordered_json> events;
  {
    std::ifstream in(dir / "choose.jsonl");
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) events.push_back(nlohmann::ordered_json::parse(line));
  }
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0]["name"], "CANNONCLICK");
  EXPECT_EQ(events[0]["properties"].dump(), R"({"level_number":1})");
  EXPECT_EQ(events[1]["name"], "SELECTCANNON");
  EXPECT_EQ(events[1]["properties"].dump(), R"({"level_number":1,"cannon_type":"defaultcannon"})");
  for (size_t i = 2; i < events.size(); ++i)
    EXPECT_EQ(events[i]["name"], "STARTLEVEL") << "the ball's first break, if it got there";
  s = readJson("choose.state.json");
  // One step right and one left lead back to the first design, stored as 0.
  EXPECT_EQ(s["prefs"]["CannonId"], 0);
  EXPECT_EQ(s["cameras"]["Main Camera"], true);
  EXPECT_EQ(s["cameras"]["ChooseCannon/SecondCamera"], false);
  // The shot: the latch is disarmed, the shot's flag set, the start screen gone.
  EXPECT_EQ(s["flags"]["CannonScript.check5"], false);
  EXPECT_EQ(s["flags"]["Test1.flag"], true);
  EXPECT_FALSE(s["labels"].contains("Canvas/StartText"));
}
