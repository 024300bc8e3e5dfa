// Target pieces and the catch ring on a shooting range built from the game's own templates:
// the piece break, "STARTLEVEL" once per attempt, the ball copy and the ring's outcomes, the
// return throw and the crystal.
#include <gtest/gtest.h>

#include <cmath>

#include "game_support.h"
#include "platform/audio/audio.h"
#include "platform/device/device.h"
#include "platform/ui/ui.h"
#include "targets/combo_text.h"
#include "targets/crystal.h"
#include "targets/green.h"
#include "targets/math_parabola.h"
#include "targets/pop_up_text.h"
#include "targets/test1.h"

namespace salvo {
namespace {

using gametest::intProp;
using gametest::propKeys;
using gametest::World;

// Two gates standing still with their blocks on the ball's line (the first one armed), then
// the catch ring; the default cannon at (0, 3, -35).
struct Range : World {
  explicit Range(int index = 4, Platform platform = Platform::kAndroid)
      : World(SALVO_CONTENT_DIR, platform) {
    EXPECT_TRUE(openFixture("range.json", index));
    run(1);  // everything starts; the mount creates the cannon
  }
  std::string score() { return obj("Canvas/ScoreTextFinal").get<TextLabel>()->text; }
  Green& gate(int n) { return *obj("Targets/Gate" + std::to_string(n)).get<Green>(); }
  Test1& ring() { return *obj("CatchRing").get<Test1>(); }
  std::vector<GameObject*> balls() { return named("CannonBall(Clone)"); }
  std::vector<GameObject*> copies() { return named("CannonBall(Clone)(Clone)"); }
  // A ball not fired by the cannon, flying along the line from z.
  GameObject* launch(const std::string& name, float z) {
    const Prefab* p = engine().loadPrefab("Prefabs/CannonBall");
    GameObject* b = engine().instantiate(*p, Vec3{0, 3, z}, Quat{});
    b->name = name;
    b->get<Rigidbody>()->setVelocity({0, 0, 45});
    return b;
  }
  // Fires one ball and runs until it has left the scene (or `limit` frames).
  void shoot(long limit = 240) {
    tap();
    run(2);
    runUntil([&] { return balls().empty(); }, limit);
  }
};

TEST(PieceBreak, StepsOfOneBreakOnLevelIndexFour) {
  Range w(4);  // level number 5
  SettingsFlags::vibr = true;
  SettingsFlags::mut = true;
  GameFlags::attemptnumber = 3;
  Green& g1 = w.gate(1);
  EXPECT_EQ(GreenFlags::x, 5);
  EXPECT_EQ(g1.activelevel, 4);
  ASSERT_EQ(g1.circleparts.size(), 4u);
  for (const ObjectRef& p : g1.circleparts) EXPECT_FALSE(p->activeSelf()) << "hidden on start";
  ObjectRef block = w.find("Targets/Gate1/Block");
  GameObject* gate2Trigger = w.find("Targets/Gate2/Trigger");
  ASSERT_TRUE(block && gate2Trigger);
  EXPECT_FALSE(gate2Trigger->get<MeshCollider>()->enabled());

  w.tap();
  ASSERT_TRUE(w.runUntil([] { return GreenFlags::count >= 1; }, 120));
  // The frame of the break has ended.
  auto starts = w.events("STARTLEVEL");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(propKeys(starts[0]), (std::vector<std::string>{"level_number", "attempt_number"}));
  EXPECT_EQ(intProp(starts[0], "level_number"), 5);
  EXPECT_EQ(intProp(starts[0], "attempt_number"), 3);
  EXPECT_FALSE(GameFlags::restartlevel);
  EXPECT_TRUE(Test1Flags::check8);
  EXPECT_TRUE(GreenFlags::check6);
  EXPECT_FALSE(Test1Flags::check7);
  EXPECT_EQ(GreenFlags::check3, 0);
  EXPECT_EQ(ScoreBarFlags::hit, 5);
  EXPECT_EQ(ScoreBarFlags::hit1, 1);
  EXPECT_EQ(GreenFlags::combo, 5);
  EXPECT_EQ(w.score(), "5");
  // Fragments shown with their own bodies, released by the explosion (so they were given
  // their bodies before it); the rest of the gate is gone at once.
  for (const ObjectRef& p : g1.circleparts) {
    ASSERT_TRUE(alive(p));
    EXPECT_TRUE(p->activeSelf());
    ASSERT_NE(p->get<Rigidbody>(), nullptr);
    EXPECT_FALSE(p->get<Rigidbody>()->isKinematic());
  }
  EXPECT_FALSE(alive(block));
  EXPECT_EQ(w.find("Targets/Gate1/Trigger"), nullptr);
  EXPECT_TRUE(gate2Trigger->get<MeshCollider>()->enabled()) << "c = 1 opens the gate2 layer";
  // Feedback as the settings allow: the Android vibrator for 50 ms and the break sound.
  auto& vib = w.host->device().vibrations();
  ASSERT_EQ(vib.size(), 1u);
  EXPECT_EQ(vib[0].kind, "vibrate");
  EXPECT_EQ(vib[0].ms, 50);
  EXPECT_EQ(w.host->audio().plays(), (std::vector<std::string>{"fire", "break"}));

  // The same ball goes on into the gate it opened: the combo grows, no second "STARTLEVEL".
  Vec3 fragAt = g1.circleparts[0]->transform.position();
  ASSERT_TRUE(w.runUntil([] { return GreenFlags::count >= 2; }, 60));
  EXPECT_EQ(GreenFlags::combo, 10);
  EXPECT_EQ(ScoreBarFlags::hit, 10);
  EXPECT_EQ(w.events("STARTLEVEL").size(), 1u);
  EXPECT_FALSE(w.obj("Targets/Far").get<MeshCollider>()->enabled()) << "gate2 has c = 0";
  EXPECT_GT((g1.circleparts[0]->transform.position() - fragAt).length(), 0.5f) << "they fly";
  w.seconds(1.1);
  for (const ObjectRef& p : g1.circleparts) EXPECT_FALSE(alive(p)) << "gone a second later";
}

TEST(PieceBreak, FeedbackFollowsSettingsAndPlatform) {
  struct Case {
    Platform platform;
    bool vibr, mut;
    const char* vibration;  // "" = none
    bool sound;
  } cases[] = {
      {Platform::kAndroid, false, false, "", false},
      {Platform::kAndroid, true, false, "vibrate", false},
      {Platform::kAndroid, false, true, "", true},
      {Platform::kDesktop, true, true, "standard", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.vibration) + (c.sound ? " sound" : ""));
    Range w(0, c.platform);
    SettingsFlags::vibr = c.vibr;
    SettingsFlags::mut = c.mut;
    w.tap();
    ASSERT_TRUE(w.runUntil([] { return GreenFlags::count >= 1; }, 120));
    // Scored and exploded whatever the settings.
    EXPECT_EQ(ScoreBarFlags::hit, 1);
    EXPECT_EQ(w.find("Targets/Gate1/Block"), nullptr);
    auto& vib = w.host->device().vibrations();
    if (*c.vibration) {
      ASSERT_EQ(vib.size(), 1u);
      EXPECT_EQ(vib[0].kind, c.vibration);
    } else {
      EXPECT_TRUE(vib.empty());
    }
    const std::vector<std::string> heard = {"fire", "break"};
    EXPECT_EQ(w.host->audio().plays(), c.sound ? heard : std::vector<std::string>{});
  }
}

TEST(PieceBreak, CopiesAndLateBallsBreakNothing) {
  Range w(0);
  // The ring's thrown-back copy carries the tag "ball" but is never a ball to a piece.
  ObjectRef copy = w.launch("CannonBall(Clone)(Clone)", -30);
  w.run(90);
  EXPECT_NE(w.find("Targets/Gate1/Block"), nullptr);
  EXPECT_TRUE(alive(copy)) << "the ring lets it pass too";
  EXPECT_GT(copy->transform.position().z, 25);
  EXPECT_EQ(GreenFlags::count, 0);
  EXPECT_TRUE(w.events("STARTLEVEL").empty());

  // After the shot's ball has reached the ring, pieces ignore balls ...
  Test1Flags::check4 = true;
  w.launch("CannonBall(Clone)", -30);
  w.run(30);
  EXPECT_EQ(GreenFlags::count, 0);
  // ... and anything not tagged "ball".
  ObjectRef rock = w.launch("CannonBall(Clone)", -30);
  rock->tag = "Untagged";
  Test1Flags::check4 = false;
  w.run(30);
  EXPECT_EQ(GreenFlags::count, 0);
  EXPECT_NE(w.find("Targets/Gate1/Block"), nullptr);
  EXPECT_TRUE(GameFlags::restartlevel);
}

TEST(PieceBreak, StartLevelOncePerAttempt) {
  Range w(1);
  w.shoot();  // breaks both gates
  EXPECT_EQ(GreenFlags::count, 2);
  ASSERT_EQ(w.events("STARTLEVEL").size(), 1u);
  EXPECT_EQ(intProp(w.events("STARTLEVEL")[0], "level_number"), 2);
  EXPECT_EQ(intProp(w.events("STARTLEVEL")[0], "attempt_number"), 1);

  // The game-over panel's restart: a fresh attempt logs again at its first break.
  w.obj("Canvas/Panel/Restart").get<Button>()->click();
  w.run(2);
  EXPECT_EQ(GameFlags::attemptnumber, 2);
  EXPECT_NE(w.find("Targets/Gate1/Block"), nullptr) << "the level was loaded again";
  w.shoot();
  auto starts = w.events("STARTLEVEL");
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(intProp(starts[1], "attempt_number"), 2);
  EXPECT_EQ(ScoreBarFlags::hit, 2 * 2 * 2) << "two pieces at 2, cashed at the ring: 2 x 4";
}

// --- the catch ring ---------------------------------------------------------------------

TEST(CatchRing, BallThatBrokeSomethingIsRemovedAndRearms) {
  Range w(1);                     // level number 2
  AdsScrFlags::ballcheck = true;  // a shield does not matter once a piece broke
  w.tap();
  w.run(2);
  ASSERT_EQ(w.balls().size(), 1u);
  ObjectRef ball = w.balls()[0];
  ASSERT_TRUE(w.runUntil([&] { return !alive(ball); }, 200));
  // Two breaks at 2 each: n = 2, bonus 8 replaces their 4 points.
  EXPECT_EQ(Test1Flags::bonus, 8);
  EXPECT_EQ(w.score(), "8");
  EXPECT_EQ(ScoreBarFlags::hit, 8);
  EXPECT_EQ(GreenFlags::combo, 0);
  EXPECT_FALSE(Test1Flags::check8);
  EXPECT_TRUE(Test1Flags::check4);
  EXPECT_TRUE(CannonScriptFlags::check5);
  EXPECT_TRUE(w.copies().empty());
  EXPECT_EQ(GreenFlags::check3, 0);
  EXPECT_TRUE(AdsScrFlags::ballcheck);
  EXPECT_NE(w.find("CatchRing/Model/Hoop"), nullptr);
  EXPECT_FALSE(Test1Flags::checkball1);
}

TEST(CatchRing, UnshieldedBallThatBrokeNothingIsThrownBackAlongTheArc) {
  Range w(1);
  w.shoot();  // clears both gates
  ASSERT_EQ(GreenFlags::count, 2);
  long scoreBefore = ScoreBarFlags::hit;

  w.tap();
  w.run(2);
  ASSERT_EQ(w.balls().size(), 1u);
  ObjectRef ball = w.balls()[0];
  ASSERT_TRUE(w.runUntil([&] { return !alive(ball); }, 200));
  Test1& ring = w.ring();
  ASSERT_EQ(w.copies().size(), 1u);
  ObjectRef copy = w.copies()[0];
  EXPECT_EQ(ring.ball, copy);
  EXPECT_NEAR(ring.v.x, 0, 1e-3f);
  EXPECT_NEAR(ring.v.y, 3, 1e-3f);
  EXPECT_NEAR(ring.v.z, 22 - 0.4f - 0.225f, 0.8f) << "entered at the ring's front face";
  EXPECT_EQ(copy->tag, "ball");
  EXPECT_EQ(GreenFlags::check3, 1);
  EXPECT_TRUE(Test1Flags::checkball);
  EXPECT_FALSE(CannonScriptFlags::check5);
  EXPECT_EQ(ScoreBarFlags::hit, scoreBefore) << "nothing to cash";

  // Each frame the copy sits on the arc at the throw clock, and the throw speeds time up.
  Vec3 start = ring.v;
  int onArc = 0;
  while (GreenFlags::check3 == 1 && onArc < 120) {
    w.run(1);
    if (!alive(copy)) break;
    if (GreenFlags::check3 == 1)
      gametest::expectNear(copy->transform.position(),
                           MathParabola::Parabola(start, {0, 3, -35}, 7, ring.an), 1e-3f);
    EXPECT_FLOAT_EQ(w.engine().timeScale(), 1.5f);
    EXPECT_TRUE(Test1Flags::checkball1);
    ++onArc;
  }
  // One second of game time at 1.5x: 40 frames; the copy meets the cannon's trigger on the way.
  EXPECT_GE(onArc, 30);
  EXPECT_LE(onArc, 41);
  EXPECT_EQ(w.events("LEVELFAILED").size(), 1u);
  EXPECT_FALSE(alive(copy));
}

TEST(CatchRing, ThrowClockCarriesOverAndWrapsAtTen) {
  Range w(1);
  Test1& ring = w.ring();
  ObjectRef copy = w.engine().createObject("Copy");
  const Vec3 end{0, 3, -35};
  auto startThrow = [&](float clock) {
    ring.an = clock;
    ring.ball = copy;
    ring.v = {2, 10, 20};
    Test1Flags::checkball = true;
    GreenFlags::check3 = 1;
  };

  // Passing 1 ends the throw in the same frame, the copy just below the end point.
  w.engine().setTimeScale(1);
  startThrow(0.99f);
  w.run(1);
  const float afterFirst = 0.99f + Engine::kTick;
  EXPECT_FLOAT_EQ(ring.an, afterFirst);
  EXPECT_EQ(ring.an1, 0);
  EXPECT_FALSE(Test1Flags::checkball);
  EXPECT_EQ(GreenFlags::check3, 0);
  gametest::expectNear(copy->transform.position(),
                       MathParabola::Parabola(ring.v, end, 7, afterFirst), 1e-4f);
  EXPECT_LT(copy->transform.position().y, 3);

  // The next throw in the scene starts from the clock the last one left: over at once.
  Test1Flags::checkball = true;
  GreenFlags::check3 = 1;
  w.run(1);
  EXPECT_FLOAT_EQ(ring.an, afterFirst + 1.5f * Engine::kTick);
  EXPECT_EQ(GreenFlags::check3, 0);

  // The clock keeps only its remainder modulo 10; the copy follows the wrapped clock.
  startThrow(9.99f);
  w.run(1);
  const float wrapped = std::fmod(9.99f + 1.5f * Engine::kTick, 10.0f);
  EXPECT_NEAR(ring.an, wrapped, 1e-6f);
  EXPECT_EQ(GreenFlags::check3, 0) << "the unwrapped clock passed 1";
  gametest::expectNear(copy->transform.position(), MathParabola::Parabola(ring.v, end, 7, wrapped),
                       1e-4f);

  // With the copy gone the step still runs the clock, arms the trigger and speeds time up.
  w.engine().destroy(copy.get());
  w.run(1);
  Test1Flags::checkball1 = false;
  w.engine().setTimeScale(1);
  startThrow(0.2f);
  w.run(1);
  EXPECT_FLOAT_EQ(ring.an, 0.2f + Engine::kTick);
  EXPECT_FLOAT_EQ(ring.an1, 0.2f + Engine::kTick);
  EXPECT_TRUE(Test1Flags::checkball1);
  EXPECT_FLOAT_EQ(w.engine().timeScale(), 1.5f);
  EXPECT_EQ(GreenFlags::check3, 1);
}

TEST(CatchRing, HoldingTheButtonMakesABreakingBallCountAsAMiss) {
  // Every held frame says nothing has broken since: the ring judges by that, so a ball
  // that broke both gates while the button stayed down is thrown back all the same.
  Range w(1);
  w.script().holdFrom(w.frame() + 1, true);
  w.run(2);
  ASSERT_EQ(w.balls().size(), 1u);
  ObjectRef ball = w.balls()[0];
  ASSERT_TRUE(w.runUntil([&] { return !alive(ball); }, 200));
  EXPECT_EQ(GreenFlags::count, 2);
  EXPECT_EQ(Test1Flags::bonus, 8) << "the combo is cashed all the same";
  EXPECT_EQ(w.copies().size(), 1u);
  EXPECT_EQ(GreenFlags::check3, 1);
  EXPECT_FALSE(CannonScriptFlags::check5);
}

TEST(CatchRing, ShieldedBallThatBrokeNothingBreaksTheRingAndFliesOn) {
  Range w(1);
  SettingsFlags::mut = true;
  w.shoot();
  ASSERT_EQ(GreenFlags::count, 2);
  int hitBefore = ScoreBarFlags::hit;
  AdsScrFlags::ballcheck = true;
  AdsScrFlags::m = false;
  Test1& ring = w.ring();
  for (const ObjectRef& p : ring.circleparts) EXPECT_FALSE(p->activeSelf());

  w.tap();
  w.run(2);
  ASSERT_EQ(w.balls().size(), 1u);
  ObjectRef ball = w.balls()[0];
  ASSERT_EQ(w.named("Aura(Clone)").size(), 1u);
  ASSERT_TRUE(w.runUntil([] { return GreenFlags::count >= 3; }, 200));
  // The ring break, like a piece's: scored, counted, fragments out, shield spent.
  EXPECT_EQ(ScoreBarFlags::hit, hitBefore + 2);
  EXPECT_EQ(ScoreBarFlags::hit1, 3);
  EXPECT_EQ(GreenFlags::combo, 2);
  EXPECT_FALSE(AdsScrFlags::ballcheck);
  EXPECT_TRUE(AdsScrFlags::m);
  EXPECT_FALSE(Test1Flags::check4);
  EXPECT_FALSE(Test1Flags::flag);
  EXPECT_TRUE(GreenFlags::check6);
  for (const ObjectRef& p : ring.circleparts) EXPECT_TRUE(p->activeSelf());
  EXPECT_EQ(w.find("CatchRing/Model/Hoop"), nullptr);
  EXPECT_EQ(w.host->audio().plays().back(), "ring");
  EXPECT_TRUE(alive(ball)) << "flies on";
  EXPECT_FALSE(CannonScriptFlags::check5) << "not re-armed at the front";
  EXPECT_TRUE(w.copies().empty());
  EXPECT_EQ(w.events("STARTLEVEL").size(), 1u) << "the ring logs no start";

  // The back trigger removes it and re-arms the cannon, cashing the ring's points.
  ASSERT_TRUE(w.runUntil([&] { return !alive(ball); }, 60));
  EXPECT_TRUE(CannonScriptFlags::check5);
  EXPECT_EQ(GreenFlags::combo, 0);
  EXPECT_EQ(Test1Flags::bonus, 2);
  EXPECT_EQ(ScoreBarFlags::hit, hitBefore + 2);
  EXPECT_TRUE(w.copies().empty());
  EXPECT_EQ(GreenFlags::check3, 0);
}

TEST(CatchRing, ComboBonusCases) {
  struct Case {
    int index;  // level number - 1
    int combo;
    int bonus;  // 0: none
    const char* hit;
    const char* multiplier;  // "": no combo or multiplier text
  } cases[] = {
      {1, 6, 18, "+18", "x9"},  // three breaks at level number 2
      {1, 2, 2, "+2", ""},      // one break
      {1, 0, 0, "", ""},        // nothing to cash
      {2, 5, 5, "+5", ""},      // left over from an earlier level: n = 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.combo);
    Range w(c.index);
    w.obj("Canvas/ScoreTextFinal").get<TextLabel>()->text = "100";
    GreenFlags::combo = c.combo;
    Test1Flags::check8 = true;
    Test1Flags::check7 = false;  // the shot broke something: removed, re-armed
    GreenFlags::check6 = true;
    size_t before = w.obj("Canvas").children().size();
    ObjectRef ball = w.launch("CannonBall(Clone)", 15);
    ASSERT_TRUE(w.runUntil([&] { return !alive(ball); }, 60));
    EXPECT_FALSE(Test1Flags::check8);
    EXPECT_TRUE(CannonScriptFlags::check5);
    std::vector<GameObject*> texts(w.obj("Canvas").children().begin() + before,
                                   w.obj("Canvas").children().end());
    if (!c.bonus) {
      EXPECT_EQ(w.score(), "100");
      EXPECT_EQ(GreenFlags::combo, c.combo);
      EXPECT_TRUE(texts.empty());
      continue;
    }
    EXPECT_EQ(Test1Flags::bonus, c.bonus);
    EXPECT_EQ(w.score(), std::to_string(100 - c.combo + c.bonus));
    EXPECT_EQ(ScoreBarFlags::hit, 100 - c.combo + c.bonus);
    EXPECT_EQ(GreenFlags::combo, 0);
    // In this order: the combo text, the multiplier text, the hit text.
    std::vector<std::string> names;
    for (GameObject* t : texts) names.push_back(t->name);
    if (*c.multiplier) {
      ASSERT_EQ(names, (std::vector<std::string>{"ComboTextParent(Clone)", "XTextParent(Clone)",
                                                 "PopUpParent3(Clone)"}));
      EXPECT_EQ(texts[1]->get<ComboText>()->damageText->text, c.multiplier);
    } else {
      ASSERT_EQ(names, (std::vector<std::string>{"PopUpParent3(Clone)"}));
    }
    EXPECT_EQ(texts.back()->get<PopUpText>()->damageText->text, c.hit);
  }
}

TEST(CatchRing, NonBallsAndCopiesChangeNothing) {
  Range w(0);
  Test1Flags::check8 = true;
  GreenFlags::combo = 3;
  ObjectRef copy = w.launch("CannonBall(Clone)(Clone)", 15);
  ObjectRef rock = w.launch("Rock", 15);
  rock->tag = "Untagged";
  w.run(30);
  EXPECT_TRUE(alive(copy));
  EXPECT_TRUE(alive(rock));
  EXPECT_TRUE(Test1Flags::check8);
  EXPECT_FALSE(Test1Flags::check4);
  EXPECT_EQ(GreenFlags::combo, 3);
  EXPECT_EQ(GreenFlags::check3, 0);
}

// --- the crystal --------------------------------------------------------------------------

TEST(CrystalShatter, EachActivationPushesTheShardsAgain) {
  World w;
  ASSERT_TRUE(w.openFixture("crystal.json"));
  GameObject& cryst = w.obj("Cryst");
  std::vector<ObjectRef> shards(w.obj("Cryst/Shards").children().begin(),
                                w.obj("Cryst/Shards").children().end());
  ASSERT_EQ(shards.size(), 3u);
  w.run(2);
  for (const ObjectRef& s : shards) EXPECT_TRUE(s->get<Rigidbody>()->isKinematic()) << "inactive";

  cryst.setActive(true);
  w.run(1);
  for (const ObjectRef& s : shards) {
    auto* body = s->get<Rigidbody>();
    EXPECT_FALSE(body->isKinematic());
    // Away from the crystal's own position, lifted by the upward modifier.
    Vec3 away = s->transform.position() - cryst.transform.position();
    EXPECT_GT(body->velocity().dot(Vec3{away.x, 0, away.z}), 0);
    EXPECT_GT(body->velocity().y, 0);
  }
  float first = shards[0]->get<Rigidbody>()->velocity().length();
  cryst.setActive(false);
  for (const ObjectRef& s : shards) s->get<Rigidbody>()->setVelocity({});
  cryst.setActive(true);
  w.run(1);
  EXPECT_NEAR(shards[0]->get<Rigidbody>()->velocity().length(), first, first * 0.2f);
  for (const ObjectRef& s : shards) EXPECT_TRUE(alive(s)) << "shards are not destroyed";
}

}  // namespace
}  // namespace salvo
