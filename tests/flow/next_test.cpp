// The next-level button: the report, the stored progress, the shields and the next scene.
#include <variant>

#include "flow/game.h"
#include "flow_support.h"

namespace salvo::flowtest {
namespace {

struct NextCase {
  int index;
  int opens;
  int lastLevel;
  int checklevel;
  int shields;  // granted by this Next
};

std::vector<std::pair<std::string, int>> ints(const AnalyticsProps& p) {
  std::vector<std::pair<std::string, int>> out;
  for (const auto& [k, v] : p.items) out.emplace_back(k, std::get<int>(v));
  return out;
}

TEST_F(FlowTest, NextReportsStoresGrantsAndOpensTheNextLevel) {
  const NextCase cases[] = {
      {98, 99, 99, 98, 0}, {99, 0, 0, 100, 1}, {0, 1, 1, 0, 1}, {3, 4, 4, 3, 1}, {1, 2, 2, 1, 0},
  };
  for (const NextCase& c : cases) {
    SCOPED_TRACE("level index " + std::to_string(c.index));
    uninstall();
    openLevel(c.index);
    // Two restarts and one shield on this level; two shields already in stock.
    Game::attemptnumber = 3;
    Game::restartlevel = false;
    ButtonShieldFlags::shieldusedcount = 1;
    ButtonShieldFlags::addwatchrecovercount = 2;
    AdsScrFlags::nshield = 2;
    GreenFlags::count = 5;
    BoxScriptFlags::fsh = false;
    CubeScriptFlags::f = false;
    auto* shieldLabel = obj("Canvas/Shield/ShieldNumber/ShieldNumberText").get<TextLabel>();
    AdsScrFlags::shieldnumbertext = shieldLabel;  // as the shield component's start sets it
    shieldLabel->text = "2";

    cube().NextLevel();
    ASSERT_TRUE(shown("Canvas/NextLevelButton"));
    obj("Canvas/NextLevelButton").get<Button>()->click();

    // Written in the same step, before the next scene runs anything.
    ASSERT_TRUE(engine().sceneRequested());
    auto finished = host().events();
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].name, "LEVELFINISHED");
    std::vector<std::pair<std::string, int>> expected = {{"level_number", c.index + 1},
                                                         {"attempt_number", 3},
                                                         {"shield", 1},
                                                         {"ad_watch_recover", 2}};
    EXPECT_EQ(ints(finished[0].props), expected);
    EXPECT_EQ(pref("Last_Level"), c.lastLevel);
    EXPECT_EQ(pref("checklevel"), c.checklevel);
    EXPECT_EQ(CubeScript::checklevel, c.checklevel);
    EXPECT_EQ(AdsScrFlags::nshield, 2 + c.shields);
    EXPECT_EQ(pref("nshield"), c.shields ? 2 + c.shields : -12345);
    // Saved within the click: a new process would read the same.
    std::map<std::string, int> stored = saved();
    EXPECT_EQ(stored["Last_Level"], c.lastLevel);
    EXPECT_EQ(stored["checklevel"], c.checklevel);
    EXPECT_EQ(stored.count("nshield") ? stored["nshield"] : -12345,
              c.shields ? 2 + c.shields : -12345);
    EXPECT_EQ(shieldLabel->text, std::to_string(2 + c.shields));
    EXPECT_EQ(Game::attemptnumber, 1);
    EXPECT_TRUE(Game::restartlevel);
    EXPECT_EQ(ButtonShieldFlags::shieldusedcount, 0);
    EXPECT_EQ(ButtonShieldFlags::addwatchrecovercount, 0);
    EXPECT_EQ(GreenFlags::count, 0);
    EXPECT_TRUE(BoxScriptFlags::fsh);
    EXPECT_TRUE(CubeScriptFlags::f) << "the progress bar is to start over";

    AdsScrFlags::shieldnumbertext = nullptr;
    host().runFrames(2);
    EXPECT_EQ(engine().activeSceneIndex(), c.opens);
    EXPECT_EQ(label("Canvas/CurrentLevel"), std::to_string(c.opens + 1));
  }
}

// The stored values survive a restart: the next boot opens the level after the last one done.
TEST_F(FlowTest, NextBootOpensTheLevelAfterTheLastCompleted) {
  openLevel(99);
  cube().Next();
  host().runFrames(2);
  boot();
  EXPECT_EQ(engine().activeSceneIndex(), 0);
  EXPECT_EQ(CubeScript::checklevel, 100);
  EXPECT_EQ(pref("nshield"), 1);

  openLevel(41);
  cube().Next();
  host().runFrames(2);
  boot();
  EXPECT_EQ(engine().activeSceneIndex(), 42);
  EXPECT_EQ(label("Canvas/CurrentLevel"), "43");
  EXPECT_EQ(CubeScript::checklevel, 41);
}

// The score carries over into the next level.
TEST_F(FlowTest, NextKeepsTheRunningScore) {
  openLevel(4);
  obj("Canvas/ScoreTextFinal").get<TextLabel>()->text = "37";
  ScoreBarFlags::hit = 37;
  cube().Next();
  host().runFrames(2);
  EXPECT_EQ(engine().activeSceneIndex(), 5);
  EXPECT_EQ(ScoreBarFlags::hit, 37);
}

}  // namespace
}  // namespace salvo::flowtest
