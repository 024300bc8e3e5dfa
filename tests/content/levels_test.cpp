// Every level of the build list loads as the game loads it, and carries what the level loop
// looks up by name.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "app/wiring/game_host.h"
#include "flow/cube_script.h"
#include "flow/shared_flags.h"
#include "platform/core/log.h"
#include "platform/ui/ui.h"

extern char** environ;

namespace salvo {
namespace {

class ContentTest : public ::testing::Test {
 protected:
  void SetUp() override {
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
    log::clearRecent();
    ASSERT_TRUE(e.loadSceneNow(i, &error)) << error;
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
    for (const std::string& w : warnings) ADD_FAILURE() << e.sceneName(i) << ": " << w;
  }
}

TEST_F(ContentTest, FloatingTextTemplatesCarryTheirComponentsAndClips) {
  Engine& e = host_->engine();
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

// The scenes are generated: a changed level file or template tool without a fresh run of the
// generator shows here.
TEST(LevelGenerator, CommittedScenesMatchTheGenerator) {
  std::string tool = std::string(SALVO_CONTENT_DIR) + "/../tools/make_levels.py";
  std::vector<std::string> args = {"python3", tool, "--check"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawnp(&pid, "python3", nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "run python3 tools/make_levels.py";
}

}  // namespace
}  // namespace salvo
