// Every level of the build list loads as the game loads it, and carries what the level loop
// looks up by name.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "app/wiring/game_host.h"
#include "cannon/rotator.h"
#include "cannon/rotator_ac.h"
#include "cannon/rotator_ac1.h"
#include "flow/cube_script.h"
#include "flow/shared_flags.h"
#include "platform/core/log.h"
#include "platform/ui/ui.h"

extern char** environ;

namespace salvo {
namespace {

// Gives each test its own GameHost over its own data directory, with the build list loaded. The
// host is built anew per test, so a level left open by one test is not seen by the next.
class ContentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The flags are shared state outside the host, so a new host alone would keep what an earlier
    // test set.
    resetSharedFlags();
    dir_ = std::filesystem::temp_directory_path() /
           ("salvo-content-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    HostOptions o;
    o.dataDir = dir_.string();
    o.recordOnlyAnalytics = true;
    o.logToFile = false;
    host_ = std::make_unique<GameHost>(o);
    host_->engine().loadBuildList();
  }
  void TearDown() override {
    host_.reset();
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
  std::unique_ptr<GameHost> host_;
};

TEST_F(ContentTest, BuildListHoldsTheHundredLevels) {
  Engine& e = host_->engine();
  // Fatal, because index 99 below needs all hundred scenes; indexes start at 0, so Level100 is at
  // 99.
  ASSERT_EQ(e.sceneCount(), 100);
  EXPECT_EQ(e.sceneName(0), "Level1");
  EXPECT_EQ(e.sceneName(99), "Level100");
  EXPECT_EQ(e.sceneIndex("Level1"), 0);
}

// Loading each one for real also runs the on-load steps: the animators name missing track
// targets, templates name what is wrong with them.
TEST_F(ContentTest, EveryLevelLoadsCleanlyWithTheLayoutTheLevelLoopNeeds) {
  Engine& e = host_->engine();
  for (int i = 0; i < e.sceneCount(); ++i) {
    SCOPED_TRACE("build index " + std::to_string(i));
    std::string error;
    ASSERT_TRUE(e.validateScene(i, &error)) << error;
    // Lines from the previous level would otherwise count against this one.
    log::clearRecent();
    ASSERT_TRUE(e.loadSceneNow(i, &error)) << error;
    // The message is built only on failure, so front() is not called on an empty log.
    EXPECT_TRUE(log::recent().empty()) << log::recent().front();
    Scene& s = e.scene();
    int cubes = 0;
    for (const auto& o : s.objects()) cubes += o->get<CubeScript>() != nullptr;
    EXPECT_EQ(cubes, 1);
    for (const char* path : {"Main Camera",
                             "Plane/Cylinder",
                             "Finish/CubeIlusion",
                             "Finish/Cryst",
                             "Canvas/Menu/StartMenu",
                             "Canvas/Menu/StartMenu/CannonType/NewCannon",
                             "Canvas/Menu/SettingsMenu/Mute",
                             "Canvas/Menu/SettingsMenu/Unmute",
                             "Canvas/Menu/SettingsMenu/VibrOn",
                             "Canvas/Menu/SettingsMenu/VibrOff",
                             "Canvas/StartText",
                             "Canvas/ScoreTextFinal",
                             "Canvas/CurrentLevel",
                             "Canvas/NextLevel",
                             "Canvas/NextLevelButton/NextLevelText",
                             "Canvas/Shield/ShieldNumber/ShieldNumberText",
                             "Canvas/Panel/ScoreResult",
                             "Canvas/Panel/ScoreRecord",
                             "Canvas/AdsInformation",
                             "ChooseCannon/SecondCamera",
                             "CanvasCannon/leftarrow",
                             "CanvasCannon/rightarrow",
                             "CanvasCannon/ChooseButton",
                             "CanvasCannon/CloseButton",
                             "CanvasCannon/InfoText",
                             "Canvas/ResetConfirm/Card/Erase"})
      EXPECT_NE(s.findPath(path), nullptr) << path;
    EXPECT_EQ(s.findPath("Plane")->tag, "plane");
  }
}

// Every component's own configuration check passes on every level.
TEST_F(ContentTest, NoComponentOfAnyLevelIsMiswired) {
  Engine& e = host_->engine();
  for (int i = 0; i < e.sceneCount(); ++i) {
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(e.checkScene(i, warnings, &error)) << error;
    // Reported without stopping, so a single run can show the warnings of many levels.
    for (const std::string& w : warnings) ADD_FAILURE() << e.sceneName(i) << ": " << w;
  }
}

TEST_F(ContentTest, FloatingTextTemplatesCarryTheirComponentsAndClips) {
  Engine& e = host_->engine();
  // The same three paths that TextController::Initialize loads. For a null template its create
  // returns null and the callers return without a log line, so in the game a missing text would be
  // easy to overlook.
  for (const char* path :
       {"Prefabs/PopUpParent3", "Prefabs/ComboTextParent", "Prefabs/XTextParent"}) {
    SCOPED_TRACE(path);
    const Prefab* p = e.loadPrefab(path);
    ASSERT_NE(p, nullptr);
    bool hasClip = false;
    for (const auto& c : p->def["components"])
      if (c["type"] == "Animator") hasClip = !c["clips"].empty();
    EXPECT_TRUE(hasClip);
  }
}

// Runs a command; its exit status and what it printed.
std::pair<int, std::string> run(const std::string& command) {
  // popen goes through a shell, so callers quote paths themselves, and only stdout is captured
  // unless the command adds 2>&1.
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return {-1, ""};
  char buf[4096];
  // Reads to the end before pclose, so a child with much to print is not cut off or left blocked
  // on a full pipe.
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  int status = pclose(p);
  // -1 stands for a command that did not exit by itself, for instance one killed by a signal; it
  // cannot be mistaken for an exit status, which is 0 to 255.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

const std::string kTools = std::string(SALVO_CONTENT_DIR) + "/../tools";

// Every generated file is checked against its generator: a changed generator (a gate's speed,
// a cannon's shape) without a fresh run, or a hand edit of its output, shows here.
TEST(Generators, CommittedFilesMatchEveryGenerator) {
  for (const char* tool : {"make_levels.py", "make_gates.py", "make_cannons.py"}) {
    auto [rc, out] = run("python3 '" + kTools + "/" + tool + "' --check 2>&1");
    EXPECT_EQ(rc, 0) << "run python3 tools/" << tool << "\n" << out;
  }
}

// The level generator designs each gate by the speed the game turns it at, through its own
// copy of the taming: both must agree on every kind, speed band and level range.
TEST(Generators, SpeedTamingAgreesWithTheGame) {
  // Pairs the kind name given to the script with the game's own function. The order must match the
  // tuple in the Python text, because results are matched by position.
  struct Case {
    const char* kind;
    float (*tame)(float, int);
  } kinds[] = {{"Rotator", &Rotator::Tame},
               {"RotatorAc", &RotatorAc::Tame},
               {"RotatorAc1", &RotatorAc1::Tame}};
  const float speeds[] = {-6,   -4,   -2.5f, -2,   -1, -0.5f, 0, 0.5f, 1, 2,
                          2.4f, 2.8f, 3,     3.5f, 4,  4.2f,  5, 6,    8};
  const int levels[] = {0, 2, 3, 4, 15, 29, 30, 50, 99};
  // The program sits inside double quotes on the shell's command line, so it uses only single
  // quotes itself.
  std::string py = "import sys; sys.path.insert(0, '" + kTools +
                   "'); import make_gates as g\n"
                   "for k in ('Rotator', 'RotatorAc', 'RotatorAc1'):\n"
                   "  for v in sys.argv[1].split(','):\n"
                   "    for i in sys.argv[2].split(','):\n"
                   "      print(repr(g.tame(k, float(v), int(i))))\n";
  std::string vs, is;
  // Gives "-6.000000,-4.000000,..."; the leading minus is not read as an option, since Python
  // passes what follows the -c program on in sys.argv.
  for (float v : speeds) vs += (vs.empty() ? "" : ",") + std::to_string(v);
  for (int i : levels) is += (is.empty() ? "" : ",") + std::to_string(i);
  auto [rc, out] = run("python3 -c \"" + py + "\" " + vs + " " + is + " 2>&1");
  ASSERT_EQ(rc, 0) << out;
  std::istringstream lines(out);
  // Same nesting as the script: 3 kinds, 19 speeds and 9 levels make 513 lines, and the tenth is
  // Rotator at speed -4 on level index 0.
  for (const Case& k : kinds)
    for (float v : speeds)
      for (int i : levels) {
        double fromTool = 0;
        // Fatal, since after one unreadable line the later values could not be matched to their
        // cases.
        ASSERT_TRUE(lines >> fromTool) << "the tool printed too little";
        // The script computes in doubles from decimal text such as 2.400000, so the two need to
        // agree only to within 4 float steps.
        EXPECT_FLOAT_EQ(k.tame(v, i), static_cast<float>(fromTool))
            << k.kind << " speed " << v << " on level index " << i;
      }
}

}  // namespace
}  // namespace salvo
