// What the level tells the player: the balls in at the finish cube, the level-complete card,
// and the floating texts of a combo bonus, which never cover each other.
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>

#include "flow/cube_counter.h"
#include "flow_support.h"
#include "targets/armed_look.h"
#include "targets/text_controller.h"

namespace salvo::flowtest {
namespace {

bool intersect(const ScreenRect& a, const ScreenRect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

std::string str(const ScreenRect& r) {
  return "(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.w) +
         " x " + std::to_string(r.h) + ")";
}

class Feedback : public FlowTest {
 protected:
  // What the first shot does to the start screen.
  void playing() {
    obj("Canvas/Menu/StartMenu").setActive(false);
    engine().tick();
  }
};

// The level's goal in one place of the header on every level, from the start screen on: the
// balls still to land, counted down by the finish cube's own arrivals, clear of the header's
// other parts; the level-complete card takes over from it.
TEST_F(Feedback, CubeCounterShowsTheBallsStillNeededInOneFixedPlace) {
  const std::string pill = "Canvas/CubeCounter/Pill";
  std::optional<ScreenRect> first;
  for (int index : {0, 13, 99}) {
    SCOPED_TRACE("level index " + std::to_string(index));
    uninstall();
    openLevel(index);
    ASSERT_TRUE(shown(pill)) << "the goal shows on the start screen too";
    EXPECT_EQ(label(pill), "8 BALLS TO GO");
    auto* ui = engine().system<UiSystem>();
    ScreenRect r = ui->screenRectOf(obj(pill));
    if (!first) first = r;
    EXPECT_EQ(r.x, first->x);
    EXPECT_EQ(r.y, first->y);
    for (const char* part : {"Canvas/CurrentLevel", "Canvas/ProgressBar", "Canvas/NextLevel",
                             "Canvas/ScoreTextFinal"}) {
      ScreenRect q = ui->screenRectOf(obj(part));
      EXPECT_FALSE(intersect(r, q)) << str(r) << " covers " << part << " " << str(q);
    }
    playing();
    openCube();
    const char* after[] = {"7 BALLS TO GO", "6 BALLS TO GO", "5 BALLS TO GO", "4 BALLS TO GO",
                           "3 BALLS TO GO", "2 BALLS TO GO", "1 BALL TO GO",  "ALL IN"};
    for (int i = 1; i <= 8; ++i) {
      CannonScriptFlags::check5 = false;
      arrive();
      ASSERT_EQ(cube().k, i);
      engine().tick();  // the counter reads the count on the frame after the arrival
      EXPECT_EQ(label(pill), after[i - 1]);
    }
    cube().NextLevel();
    engine().tick();
    EXPECT_FALSE(shown(pill)) << "the level-complete card takes over";
  }
  EXPECT_EQ(CubeCounter::text(9, 8), "ALL IN") << "more balls than needed";
}

TEST_F(Feedback, LevelCardShowsWithTheButtonTheLevelScoreAndBest) {
  struct Case {
    int index;
    const char* score;
    int record;  // stored "Record"; -1 none
    const char* best;
  };
  const Case cases[] = {
      {0, "16", -1, "BEST 16"},     // no record yet: this score is the best
      {4, "120", 100, "BEST 120"},  // beats the record
      {41, "80", 100, "BEST 100"},  // below it
      {99, "100", 100, "BEST 100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("level index " + std::to_string(c.index));
    uninstall();
    openLevel(c.index);
    if (c.record >= 0) {
      host().prefs().setInt("Record", c.record);
      host().prefs().save();
    }
    obj("Canvas/ScoreTextFinal").get<TextLabel>()->text = c.score;
    EXPECT_FALSE(shown("Canvas/LevelCard"));

    cube().NextLevel();  // as the finishing sequence calls it
    // The same step that shows the button shows the card, filled.
    EXPECT_TRUE(shown("Canvas/NextLevelButton"));
    ASSERT_TRUE(shown("Canvas/LevelCard"));
    EXPECT_EQ(label("Canvas/LevelCard/Level"), "LEVEL " + std::to_string(c.index + 1));
    EXPECT_EQ(label("Canvas/LevelCard/Score"), c.score);
    EXPECT_EQ(label("Canvas/LevelCard/Best"), c.best);
    // Only shown: the record is what failures store.
    EXPECT_EQ(pref("Record"), c.record >= 0 ? c.record : -12345);

    // The button stands inside the card and still opens the next level.
    auto* ui = engine().system<UiSystem>();
    ScreenRect card = ui->rectOf(obj("Canvas/LevelCard"));
    ScreenRect button = ui->rectOf(obj("Canvas/NextLevelButton"));
    EXPECT_TRUE(button.x >= card.x && button.x + button.w <= card.x + card.w &&
                button.y >= card.y && button.y + button.h <= card.y + card.h)
        << str(button) << " in " << str(card);
    obj("Canvas/NextLevelButton").get<Button>()->click();
    ASSERT_TRUE(engine().sceneRequested());
    host().runFrames(2);
    EXPECT_EQ(engine().activeSceneIndex(), c.index == 99 ? 0 : c.index + 1);
    EXPECT_FALSE(shown("Canvas/LevelCard"));
  }
}

// The texts a combo bonus shows, and a second set made while the first still shows: over the
// whole of their lives no text's rectangle (as drawn, scaled) meets another's or the cube
// counter's, for short and long combos, on a low and a high level.
TEST_F(Feedback, ComboTextsNeverCoverEachOther) {
  struct Case {
    int index;
    int pieces;
    int secondAfter;  // frames until another bonus of the same size; -1 none
  };
  const Case cases[] = {{1, 2, -1}, {1, 3, -1}, {1, 11, -1}, {99, 11, -1},
                        {99, 5, 1}, {1, 4, 20}, {9, 7, 45}};
  for (const Case& c : cases) {
    SCOPED_TRACE("level index " + std::to_string(c.index) + ", " + std::to_string(c.pieces) +
                 " pieces");
    uninstall();
    openLevel(c.index);
    TextController::Initialize(engine());
    openCube();
    playing();
    ASSERT_TRUE(shown("Canvas/CubeCounter/Pill"));
    const int level = c.index + 1;
    GreenFlags::combo = level * c.pieces;
    Test1Flags::check8 = true;
    arrive();  // the finish cube's bonus: combo text, multiplier, points
    auto* ui = engine().system<UiSystem>();
    GameObject& canvas = obj("Canvas");
    auto texts = [&] {
      std::vector<GameObject*> out;
      for (GameObject* ch : canvas.children())
        if (!ch->destroyPending() && ch->activeSelf() &&
            ch->name.find("(Clone)") != std::string::npos)
          out.push_back(ch);
      return out;
    };
    ASSERT_EQ(texts().size(), 3u);
    EXPECT_EQ(label(texts()[1]->path()),
              "x" + std::to_string(c.pieces * c.pieces));  // the multiplier reads n x n
    size_t most = 0;
    for (int f = 0; f < 120; ++f) {
      if (f == c.secondAfter) {
        TextController::CreateFloatigText1(cube().transform());
        TextController::CreateFloatigText2("x" + std::to_string(c.pieces * c.pieces),
                                           cube().transform());
        TextController::CreateFloatigText("+" + std::to_string(level * c.pieces * c.pieces),
                                          cube().transform());
      }
      auto now = texts();
      most = std::max(most, now.size());
      std::vector<std::pair<std::string, ScreenRect>> rects;
      for (GameObject* t : now) rects.emplace_back(t->name, ui->screenRectOf(*t));
      if (GameObject& pill = obj("Canvas/CubeCounter/Pill"); pill.activeInHierarchy())
        rects.emplace_back("counter", ui->screenRectOf(pill));
      for (size_t i = 0; i < rects.size(); ++i)
        for (size_t j = i + 1; j < rects.size(); ++j)
          ASSERT_FALSE(intersect(rects[i].second, rects[j].second))
              << "frame " << f << ": " << rects[i].first << " " << str(rects[i].second) << " meets "
              << rects[j].first << " " << str(rects[j].second);
      engine().tick();
    }
    EXPECT_EQ(most, c.secondAfter >= 0 ? 6u : 3u);
    EXPECT_TRUE(texts().empty()) << "all played out";
  }
}

}  // namespace
}  // namespace salvo::flowtest
