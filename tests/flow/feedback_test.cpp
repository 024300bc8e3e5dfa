// What the level tells the player: the balls in at the finish cube, the level-complete card,
// and the floating texts of a combo bonus, which never cover each other.
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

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

TEST_F(Feedback, CubeCounterFollowsTheBallsInBesideTheCube) {
  openLevel(0);
  openCube();
  const std::string pill = "Canvas/CubeCounter/Pill";
  EXPECT_FALSE(shown(pill)) << "the start screen has the middle of the screen";
  playing();
  ASSERT_TRUE(shown(pill));
  EXPECT_EQ(label(pill), "0/8");
  auto* ui = engine().system<UiSystem>();
  Vec2 cubeAt;
  ASSERT_TRUE(obj("Main Camera")
                  .get<Camera>()
                  ->worldToScreen(cube().transform().position(), engine().screenSize(), cubeAt));
  for (int i = 1; i <= 8; ++i) {
    SCOPED_TRACE("arrival " + std::to_string(i));
    CannonScriptFlags::check5 = false;
    arrive();
    ASSERT_EQ(cube().k, i);
    engine().tick();  // the counter reads the count on the frame after the arrival
    EXPECT_EQ(label(pill), std::to_string(i) + "/8");
    // Beside the cube, not on it, and clear of the header.
    ScreenRect r = ui->screenRectOf(obj(pill));
    float away = std::hypot(r.x + r.w / 2 - cubeAt.x, r.y + r.h / 2 - cubeAt.y);
    EXPECT_LT(away, engine().screenSize().y / 5) << str(r);
    EXPECT_FALSE(r.contains(cubeAt)) << str(r);
    for (const char* part : {"Canvas/CurrentLevel", "Canvas/ProgressBar", "Canvas/NextLevel",
                             "Canvas/ScoreTextFinal"}) {
      ScreenRect q = ui->screenRectOf(obj(part));
      EXPECT_FALSE(intersect(r, q)) << str(r) << " covers " << part << " " << str(q);
    }
  }
  // The level-complete card takes over from it.
  cube().NextLevel();
  engine().tick();
  EXPECT_FALSE(shown(pill));
  // More balls than the level needs read as full.
  EXPECT_EQ(CubeCounter::text(9, 8), "8/8");
}

// The counter lays itself out again when what it depends on moves, and only then.
TEST_F(Feedback, CubeCounterFollowsTheCameraTheCubeAndTheScreen) {
  openLevel(0);
  openCube();
  playing();
  const std::string pill = "Canvas/CubeCounter/Pill";
  auto* ui = engine().system<UiSystem>();
  auto* camera = obj("Main Camera").get<Camera>();
  auto besideCube = [&](const char* what) {
    SCOPED_TRACE(what);
    engine().tick();
    ASSERT_TRUE(shown(pill));
    Vec2 cubeAt;
    ASSERT_TRUE(
        camera->worldToScreen(cube().transform().position(), engine().screenSize(), cubeAt));
    ScreenRect r = ui->screenRectOf(obj(pill));
    EXPECT_FALSE(r.contains(cubeAt)) << str(r);
    EXPECT_LT(std::hypot(r.x + r.w / 2 - cubeAt.x, r.y + r.h / 2 - cubeAt.y),
              engine().screenSize().y / 5)
        << str(r);
    EXPECT_GE(r.x, 0) << str(r);
    EXPECT_LE(r.x + r.w, engine().screenSize().x) << str(r);
  };
  besideCube("as the level starts");
  Vec2 before = obj("Canvas/CubeCounter").get<RectTransform>()->position;
  besideCube("a frame later, nothing moved");
  EXPECT_EQ(obj("Canvas/CubeCounter").get<RectTransform>()->position.x, before.x);
  EXPECT_EQ(obj("Canvas/CubeCounter").get<RectTransform>()->position.y, before.y);

  camera->transform().setPosition(camera->transform().position() + Vec3{2, 0, 0});
  besideCube("the camera moved");
  Vec2 moved = obj("Canvas/CubeCounter").get<RectTransform>()->position;
  EXPECT_NE(moved.x, before.x) << "the counter stayed where the cube was";
  cube().transform().setPosition(cube().transform().position() + Vec3{0, 1.5f, 0});
  besideCube("the cube moved");
  EXPECT_NE(obj("Canvas/CubeCounter").get<RectTransform>()->position.y, moved.y);
  Vec2 screen = engine().screenSize();
  engine().setScreenSize({screen.y, screen.x});
  besideCube("the screen turned");
  engine().setScreenSize(screen);
  besideCube("and back");
}

// What the counter keeps from frame to frame (each piece's measured sweep, the header's rects)
// never leaves it where a counter laid out afresh would not stand: after each change to a
// piece or the header, a copy made then agrees with it. The halo's breathing moves nothing.
TEST_F(Feedback, CubeCounterSeesEveryChangeToThePiecesAndTheHeader) {
  openLevel(4);  // turning gates with halos
  openCube();
  playing();
  // The gates hold still, so only the changes below move anything.
  RotatorFlags::check = RotatorAcFlags::check = RotatorAc1Flags::check = false;
  GameObject& counter = obj("Canvas/CubeCounter");
  auto spot = [](GameObject& c) { return c.get<RectTransform>()->position; };
  auto fresh = [&] {
    GameObject* copy = engine().instantiate(counter, {}, {});
    copy->setParent(counter.parent(), false);
    engine().tick();  // it starts, and lays itself out
    Vec2 at = spot(*copy);
    engine().destroy(copy);
    engine().tick();
    return at;
  };
  // The armed gate just beside the cube: its halo's pulse reaches over and off the spots the
  // counter looks at.
  GameObject& gate = *obj("Targets").children().front();
  ASSERT_EQ(gate.get<ArmedLook>()->state(), ArmedLook::State::kArmed);
  const Vec3 home = gate.transform.localPosition;
  gate.transform.localPosition = cube().transform().position() + Vec3{2, 0, 0};
  engine().tick();
  Vec2 still = spot(counter);
  for (int f = 0; f < 60; ++f) {  // more than a pulse
    engine().tick();
    ASSERT_EQ(spot(counter).x, still.x) << "frame " << f;
    ASSERT_EQ(spot(counter).y, still.y) << "frame " << f;
  }
  EXPECT_EQ(fresh().x, still.x);
  gate.transform.localPosition = home;
  engine().tick();
  still = spot(counter);

  struct Case {
    const char* what;
    std::function<void()> change;
  };
  // Each moves the counter: a piece's sweep or the header comes over its spot, or leaves it.
  const Case cases[] = {
      {"a part grows",
       [&] {
         gate.findChild("Block")->transform.localScale = {8, 8, 8};
       }},
      {"a part hides", [&] { gate.findChild("Block")->setActive(false); }},
      {"a part moves",
       [&] {
         gate.findChild("Stud")->transform.localPosition = {9, 0, 0};
       }},
      {"a part flies off", [&] { gate.findChild("Stud")->add<Rigidbody>()->setKinematic(true); }},
      {"another part moves",
       [&] {
         gate.findChild("Arm")->transform.localPosition = {9, 0, 0};
       }},
      {"its renderer switches off",
       [&] { gate.findChild("Arm")->get<MeshRenderer>()->setEnabled(false); }},
      {"the halo moves",
       [&] {
         gate.findChild("Glow")->transform.localPosition = {9, 0, 0};
       }},
      {"and back",
       [&] {
         gate.findChild("Glow")->transform.localPosition = {2.6f, 0, 0};
       }},
      {"the piece moves", [&] { gate.transform.localPosition = cube().transform().position(); }},
      {"the piece tilts",
       [&] {
         gate.findChild("Counter")->transform.localPosition = {0, 12, 0};  // along the axis
         engine().tick();
         gate.transform.rotate({90, 0, 0});
       }},
      {"the header grows",
       [&] {
         obj("Canvas/ScoreTextFinal").get<RectTransform>()->size = {1080, 900};
       }},
      // What the header was laid out from is known by handle: a newcomer, even one standing
      // in the memory of a parent the header had, is another parent.
      {"the header goes under a newcomer where its old parent was",
       [&] {
         GameObject& header = obj("Canvas/ScoreTextFinal");
         GameObject* canvas = header.parent();
         auto stretch = [](RectTransform& rt) {
           rt.anchorMin = {0, 0}, rt.anchorMax = {1, 1}, rt.size = {0, 0};
         };
         GameObject* old = engine().createObject("Holder", canvas);
         stretch(*old->add<RectTransform>());
         header.setParent(old, false);
         engine().tick();
         // Hidden meanwhile, so the counter keeps what it measured under the old parent.
         header.setActive(false);
         header.setParent(canvas, false);
         engine().destroy(old);
         engine().tick();
         // The newcomer is likely to take the old parent's memory, and a lookalike the old
         // rectangle's: only the newcomer's own rectangle moves the header.
         GameObject* now = engine().createObject("Holder", canvas);
         auto lookalike = std::make_unique<RectTransform>();
         stretch(*lookalike);
         auto* rt = now->add<RectTransform>();
         stretch(*rt);
         rt->position = {0, -400};
         header.setParent(now, false);
         header.setActive(true);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    engine().tick();
    Vec2 now = spot(counter), afresh = fresh();
    EXPECT_TRUE(now.x != still.x || now.y != still.y) << "the change moved nothing";
    EXPECT_EQ(now.x, afresh.x);
    EXPECT_EQ(now.y, afresh.y);
    still = now;
  }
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
