// Balls arriving at the finish cube: the combo bonus, the eight arrivals and the finishing
// sequence, in game time.
#include <cmath>

#include "flow_support.h"
#include "platform/render/render.h"
#include "targets/text_controller.h"

namespace salvo::flowtest {
namespace {

// The floating texts on the canvas, in creation order, with what they show.
std::vector<std::pair<std::string, std::string>> floatingTexts(GameObject& canvas) {
  // A clone with neither text component is still listed, with an empty string, so an unexpected
  // floating object fails the comparison instead of being passed over.
  std::vector<std::pair<std::string, std::string>> out;
  for (GameObject* ch : canvas.children()) {
    // Destroyed objects can still hang under the canvas for a while. Without the pending check, a
    // text that has already played out would count as showing.
    if (ch->destroyPending() || ch->name.find("(Clone)") == std::string::npos) continue;
    std::string text;
    if (auto* t = ch->get<Text>()) text = t->text;
    // Read second, so a TextLabel's wording wins if an object carries both kinds of text.
    if (auto* l = ch->get<TextLabel>()) text = l->text;
    out.emplace_back(ch->name, text);
  }
  return out;
}

// One state before the first arrival and what that arrival must leave behind.
struct ComboCase {
  const char* what;
  // Points gathered by the broken pieces at 2 each, so 6 stands for three pieces.
  int combo;
  // True while the bonus is still to be paid; paying lowers it.
  bool check8;
  int scoreAfter;  // from 30
  std::vector<std::pair<std::string, std::string>> texts;
};

// Level number 2: every piece scores 2.
// The combo text keeps its template's wording.
std::string comboWording(Engine& e) {
  for (const auto& c : e.loadPrefab("Prefabs/ComboTextParent")->def["components"])
    if (c["type"] == "TextLabel") return c["text"];
  // A prefab without a TextLabel gives an empty string, which the caller rejects before it builds
  // any expectation from it.
  return "";
}

// Each case opens the level afresh, so the cube's count starts from zero and the ball really is
// the first.
TEST_F(FlowTest, FirstArrivalCashesTheComboBonus) {
  start();
  const std::string combo = comboWording(engine());
  ASSERT_FALSE(combo.empty());
  // The gathered points are replaced by the bonus, not added to it. Three pieces: 6 * 3 = 18, and
  // 30 - 6 + 18 = 42. One piece: 2 * 1 = 2, so the score stays 30 and only the pop-up appears,
  // with no combo or multiplier text. With check8 down, even a combo of 6 pays nothing.
  const ComboCase cases[] = {
      {"three pieces",
       6,
       true,
       42,
       {{"ComboTextParent(Clone)", combo},
        {"XTextParent(Clone)", "x9"},
        {"PopUpParent3(Clone)", "+18"}}},
      {"one piece", 2, true, 30, {{"PopUpParent3(Clone)", "+2"}}},
      {"nothing broken", 0, false, 30, {}},
      {"bonus already paid", 6, false, 30, {}},
  };
  for (const ComboCase& c : cases) {
    SCOPED_TRACE(c.what);
    openLevel(1);
    TextController::Initialize(engine());  // as every target piece does on start
    openCube();
    // The label is the only place the starting score is set, so the expected totals depend on the
    // arrival reading its text. It has to be set after the level is opened.
    obj("Canvas/ScoreTextFinal").get<TextLabel>()->text = "30";
    GreenFlags::combo = c.combo;
    Test1Flags::check8 = c.check8;

    arrive();
    EXPECT_EQ(cube().k, 1);
    EXPECT_EQ(label("Canvas/ScoreTextFinal"), std::to_string(c.scoreAfter));
    EXPECT_EQ(floatingTexts(obj("Canvas")), c.texts);
    // Only a paying arrival has to move the score bar, clear the combo and lower the flag.
    if (c.check8) {
      EXPECT_EQ(ScoreBarFlags::hit, c.scoreAfter);
      EXPECT_EQ(GreenFlags::combo, 0);
      EXPECT_FALSE(Test1Flags::check8);
      EXPECT_EQ(Test1Flags::bonus, c.combo * (c.combo / 2));
    }

    // A later arrival never pays, whatever the flag says.
    GreenFlags::combo = 6;
    // Raised again so that only the arrival count can hold the second payment back.
    Test1Flags::check8 = true;
    // Long enough for the first arrival's texts to end; otherwise the empty list below could not
    // show that the second arrival made none.
    host().runFrames(120);
    arrive();
    EXPECT_EQ(cube().k, 2);
    EXPECT_EQ(label("Canvas/ScoreTextFinal"), std::to_string(c.scoreAfter));
    EXPECT_TRUE(floatingTexts(obj("Canvas")).empty()) << "the first texts have played out";
    // Still up: the second ball did not consume the flag, it never reached the payment.
    EXPECT_TRUE(Test1Flags::check8);
  }
}

TEST_F(FlowTest, EightArrivalsThenTheFinishingSequenceInGameTime) {
  openLevel(0);
  openCube();
  // Indexed by arrival minus one: normal speed after the first ball, 1.5 from the second to the
  // seventh, and normal again at the eighth for the finishing animation.
  const float expectedScale[] = {1, 1.5f, 1.5f, 1.5f, 1.5f, 1.5f, 1.5f, 1};
  for (int i = 1; i <= 8; ++i) {
    SCOPED_TRACE("arrival " + std::to_string(i));
    ObjectRef ball = putInCube();
    // Lowered before every tick, so a true value afterwards must come from this arrival. The
    // eighth leaves it down, since no further shot is due.
    CannonScriptFlags::check5 = false;
    engine().tick();
    EXPECT_FALSE(alive(ball));
    EXPECT_EQ(cube().k, i);
    EXPECT_FLOAT_EQ(engine().timeScale(), expectedScale[i - 1]);
    EXPECT_EQ(CannonScriptFlags::check5, i < 8);
    EXPECT_FALSE(BoxScriptFlags::fsh);
    // The pedestal becomes solid one ball before the end, while the animator waits for the eighth.
    EXPECT_EQ(obj("Plane/Cylinder").get<MeshCollider>()->enabled(), i >= 7);
    EXPECT_EQ(cube().animator1->enabled(), i == 8);
    // The flash stays for 0.09 s of game time.
    EXPECT_TRUE(shown("Finish/CubeIlusion"));
    // Taken after the tick that lit the flash. The wait gives up after 1 s of game time, so a
    // stuck flash fails instead of hanging, and the tolerance is one frame's step because the
    // flash can only be seen to end on a frame.
    double lit = engine().time();
    while (shown("Finish/CubeIlusion") && engine().time() - lit < 1) engine().tick();
    EXPECT_NEAR(engine().time() - lit, 0.09, engine().deltaTime() + 1e-6);
  }
  auto vib = host().device().vibrations();
  ASSERT_EQ(vib.size(), 8u);
  for (const auto& v : vib) {
    EXPECT_EQ(v.kind, "vibrate");
    EXPECT_EQ(v.ms, 25);
  }

  // The finishing animation ends by calling Finish: crystal, time scale 2.5.
  long guard = 0;
  while (engine().timeScale() != 2.5f && ++guard < 600) engine().tick();
  // The wait also ends after 600 ticks. Stopping here keeps the later timings from being measured
  // from a finish that never came.
  ASSERT_FLOAT_EQ(engine().timeScale(), 2.5f);
  EXPECT_TRUE(shown("Finish/Cryst"));
  EXPECT_FALSE(shown("Canvas/NextLevelButton"));
  double finishAt = engine().time();
  // Frames are kept beside game time because the two part at scale 2.5; checking both shows that
  // the delay runs on scaled time.
  long finishFrame = engine().frameCount();

  auto* part = obj("Finish/Confetti").get<ParticleSystem>();
  while (engine().timeScale() != 1.0f && ++guard < 1200) engine().tick();
  // One frame at this scale advances game time by 2.5 / 60, about 0.042 s, which is the most the
  // end can be overshot.
  EXPECT_NEAR(engine().time() - finishAt, 3.2, 2.5 / 60.0 + 1e-6);
  // 3.2 s of game time at 2.5 pass in 1.28 s: 77 frames.
  EXPECT_NEAR(static_cast<double>(engine().frameCount() - finishFrame), 76.8, 1.0);
  EXPECT_TRUE(part->isEmitting());
  EXPECT_FALSE(shown("Canvas/NextLevelButton"));

  double particlesAt = engine().time();
  while (!shown("Canvas/NextLevelButton") && ++guard < 1200) engine().tick();
  // The scale is back to 1, so the allowed overshoot shrinks to a plain sixtieth of a second.
  EXPECT_NEAR(engine().time() - particlesAt, 1.5, 1.0 / 60 + 1e-6);
  EXPECT_EQ(label("Canvas/NextLevelButton/NextLevelText"), "CONTINUE");

  // A ninth ball counts on and re-arms the cannon; the time scale stays.
  CannonScriptFlags::check5 = false;
  arrive();
  EXPECT_EQ(cube().k, 9);
  EXPECT_TRUE(CannonScriptFlags::check5);
  EXPECT_FLOAT_EQ(engine().timeScale(), 1);
  EXPECT_TRUE(shown("Finish/CubeIlusion"));
  EXPECT_EQ(host().device().vibrations().size(), 9u);
}

TEST_F(FlowTest, ArrivalVibratesAsThePlatformAndTheSettingSay) {
  struct Case {
    Platform platform;
    bool vibr;
    const char* kind;  // nullptr: none
  };
  for (Case c :
       {Case{Platform::kAndroid, true, "vibrate"}, Case{Platform::kDesktop, true, "standard"},
        Case{Platform::kAndroid, false, nullptr}, Case{Platform::kDesktop, false, nullptr}}) {
    SCOPED_TRACE(std::string(platformName(c.platform)) + (c.vibr ? " on" : " off"));
    HostOptions o;
    o.platform = c.platform;
    openLevel(2, o);
    openCube();
    SettingsFlags::vibr = c.vibr;
    // Only the vibrations added from here on are counted, so earlier ones cannot disturb the
    // result.
    size_t before = host().device().vibrations().size();
    arrive();
    auto vib = host().device().vibrations();
    // Fatal, because the last entry is read below and must exist.
    ASSERT_EQ(vib.size() - before, c.kind ? 1u : 0u);
    if (c.kind) {
      EXPECT_EQ(vib.back().kind, c.kind);
    }
  }
}

TEST_F(FlowTest, OtherBodiesInTheCubeChangeNothing) {
  openLevel(1);
  TextController::Initialize(engine());
  openCube();
  obj("Canvas/ScoreTextFinal").get<TextLabel>()->text = "30";
  // Everything is primed so that a wrongly accepted body would show: a payable combo, a raised
  // bonus flag and a lowered check5.
  GreenFlags::combo = 6;
  Test1Flags::check8 = true;
  CannonScriptFlags::check5 = false;
  ObjectRef crate = putInCube("Untagged", "Shard");
  ObjectRef copy = putInCube("cube", "Sphere");
  host().runFrames(3);
  EXPECT_TRUE(alive(crate));
  EXPECT_TRUE(alive(copy));
  EXPECT_EQ(cube().k, 0);
  EXPECT_FALSE(CannonScriptFlags::check5);
  // A ball's arrival lowers this flag, so its staying up is one more sign that neither body was
  // counted.
  EXPECT_TRUE(BoxScriptFlags::fsh);
  EXPECT_TRUE(Test1Flags::check8);
  EXPECT_EQ(GreenFlags::combo, 6);
  EXPECT_EQ(label("Canvas/ScoreTextFinal"), "30");
  EXPECT_FALSE(shown("Finish/CubeIlusion"));
  EXPECT_TRUE(host().device().vibrations().empty());
  EXPECT_TRUE(floatingTexts(obj("Canvas")).empty());
}

// The shield button goes at the first arrival, unless a shield was just taken.
TEST_F(FlowTest, ArrivalHidesTheShieldButtonOfALiveAttempt) {
  for (bool shieldTaken : {false, true}) {
    SCOPED_TRACE(shieldTaken ? "shield just taken" : "no shield");
    openLevel(2);
    ButtonShieldFlags::f = shieldTaken;
    // Shown by hand in both passes, so a hidden button can only be the arrival's doing. The button
    // and fsh go together: both drop without a shield and both stay with one.
    obj("Canvas/Shield").setActive(true);
    openCube();
    arrive();
    EXPECT_EQ(shown("Canvas/Shield"), shieldTaken);
    EXPECT_EQ(BoxScriptFlags::fsh, shieldTaken);
  }
}

}  // namespace
}  // namespace salvo::flowtest
