// Firing: the blocking press, the latch, the start screen, the five designs' spawn points and
// directions, the aura and the ball colour.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cannon/cannon_script.h"
#include "game_support.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"

namespace salvo {
namespace {

using gametest::expectNear;
using gametest::World;

struct DesignWorld : World {
  DesignWorld() : World(gametest::fixtures("designs")) {
    engine().setScreenSize({540, 960});
    EXPECT_TRUE(host->boot());
  }
  GameObject* place(const std::string& design, Vec3 pos, Vec3 eulerDeg) {
    const Prefab* p = engine().loadPrefab("Prefabs/" + design);
    EXPECT_NE(p, nullptr) << design;
    return p ? engine().instantiate(*p, pos, Quat::fromEuler(eulerDeg)) : nullptr;
  }
  Vec2 centreOf(const std::string& path) {
    ScreenRect r = engine().system<UiSystem>()->screenRectOf(obj(path));
    return {r.x + r.w / 2, r.y + r.h / 2};
  }
  std::vector<GameObject*> balls() { return named("CannonBall(Clone)"); }
};

TEST(CannonFiring, SettingsTaggedTopmostElementBlocksEverything) {
  DesignWorld w;
  GameObject* cannon = w.place("Cannon", {0, 3, -35}, {0, 0, 0});
  w.run(1);  // the cannon starts: latch armed

  // Flags in the state a press would change.
  GreenFlags::check6 = true;
  Test1Flags::check4 = true;
  Test1Flags::check7 = false;
  AdsScrFlags::k = false;
  Test1Flags::flag = false;
  ButtonShieldFlags::f = true;
  w.script().pointerAt(w.frame() + 1, w.centreOf("Canvas/SettingsSwitch"));
  w.script().holdFrom(w.frame() + 1, true);
  w.run(30);
  EXPECT_TRUE(w.balls().empty());
  EXPECT_TRUE(GreenFlags::check6);
  EXPECT_TRUE(Test1Flags::check4);
  EXPECT_FALSE(Test1Flags::check7);
  EXPECT_FALSE(AdsScrFlags::k);
  EXPECT_FALSE(Test1Flags::flag);
  EXPECT_TRUE(ButtonShieldFlags::f);
  EXPECT_TRUE(CannonScriptFlags::check5);
  EXPECT_TRUE(w.obj("Canvas/Menu/StartMenu").activeSelf()) << "start screen stays";
  EXPECT_TRUE(cannon->get<CannonScript>()->IsPointerOverUIObject());

  // Any other topmost element fires, a button too, and one that covers a "Settings" element.
  for (const char* other : {"Canvas/PlayButton", "Canvas/Cover"}) {
    CannonScriptFlags::check5 = true;
    size_t before = w.balls().size();
    w.script().pointerAt(w.frame() + 1, w.centreOf(other));
    w.run(1);
    EXPECT_EQ(w.balls().size(), before + 1) << other;
    EXPECT_FALSE(GreenFlags::check6);
    EXPECT_FALSE(Test1Flags::check4);
    EXPECT_TRUE(Test1Flags::check7);
    EXPECT_TRUE(AdsScrFlags::k);
    EXPECT_TRUE(Test1Flags::flag);
    EXPECT_FALSE(ButtonShieldFlags::f);
    EXPECT_FALSE(CannonScriptFlags::check5);
  }
}

TEST(CannonFiring, HoldingFiresOncePerRearmAndHidesTheStartScreen) {
  DesignWorld w;
  w.place("Cannon", {0, 3, -35}, {0, 0, 0});
  w.run(2);
  w.script().pointerAt(w.frame() + 1, {270, 480});
  w.script().holdFrom(w.frame() + 1, true);
  w.run(1);
  // The first fire-button frame hides the start screen and fires.
  EXPECT_EQ(w.balls().size(), 1u);
  EXPECT_FALSE(w.obj("Canvas/Menu/StartMenu").activeSelf());
  EXPECT_FALSE(w.obj("Canvas/StartText").activeSelf());
  EXPECT_FALSE(w.obj("Canvas/Menu/SettingsMenu").activeSelf());

  // Disarmed: every held frame still writes the per-shot flags, and fires nothing.
  for (int i = 0; i < 20; ++i) {
    GreenFlags::check6 = true;
    Test1Flags::check4 = true;
    Test1Flags::check7 = false;
    w.obj("Canvas/StartText").setActive(true);
    w.run(1);
    EXPECT_FALSE(GreenFlags::check6);
    EXPECT_FALSE(Test1Flags::check4);
    EXPECT_TRUE(Test1Flags::check7);
    EXPECT_FALSE(w.obj("Canvas/StartText").activeSelf());
  }
  EXPECT_EQ(w.balls().size(), 1u);

  // Each re-arm lets exactly one more ball go, in the next held frame.
  for (int shot = 2; shot <= 4; ++shot) {
    CannonScriptFlags::check5 = true;
    w.run(1);
    EXPECT_EQ(w.balls().size(), static_cast<size_t>(shot));
    w.run(15);
    EXPECT_EQ(w.balls().size(), static_cast<size_t>(shot));
  }

  // Released: a re-armed latch waits for the next press.
  w.script().holdFrom(w.frame() + 1, false);
  CannonScriptFlags::check5 = true;
  w.run(10);
  EXPECT_EQ(w.balls().size(), 4u);
  EXPECT_TRUE(CannonScriptFlags::check5);
}

TEST(CannonFiring, ReopenedLevelHidesTheStartScreenOnStart) {
  DesignWorld w;
  ButtonShieldFlags::check = false;
  w.place("Cannon", {0, 3, -35}, {0, 0, 0});
  w.run(1);
  EXPECT_FALSE(w.obj("Canvas/Menu/StartMenu").activeSelf());
  EXPECT_FALSE(w.obj("Canvas/StartText").activeSelf());
  EXPECT_FALSE(w.obj("Canvas/Menu/SettingsMenu").activeSelf());
  EXPECT_TRUE(CannonScriptFlags::check5);
}

struct DesignCase {
  const char* design;
  const char* objectName;
  bool sameSpawn;   // spawn at the cannon's position
  Vec3 spawnFixed;  // else: components replaced by fixed world values (NaN keeps)
  float localSign;  // +1: along the cannon's local +z, -1: along -z
};

TEST(CannonFiring, DesignsSpawnAndAimAsTheirTableSays) {
  const float keep = std::numeric_limits<float>::quiet_NaN();
  const DesignCase cases[] = {
      {"Cannon", "Cannon(Clone)", true, {}, +1},
      {"cannon1", "cannon1(Clone)", true, {}, +1},
      {"cannon3", "cannon3(Clone)", false, {keep, keep, -30}, +1},
      {"cannon4", "cannon4(Clone)", true, {}, -1},
      {"cannon5", "cannon5(Clone)", false, {keep, 2.3f, keep}, -1},
  };
  const Vec3 pos{2, 5, -12};
  const Vec3 euler{0, 90, 0};  // local +z points along world +x
  for (const DesignCase& c : cases) {
    SCOPED_TRACE(c.design);
    DesignWorld w;
    GameObject* cannon = w.place(c.design, pos, euler);
    ASSERT_NE(cannon, nullptr);
    EXPECT_EQ(cannon->name, c.objectName);
    AdsScrFlags::ballcheck = true;  // shielded: the aura shows where the cannon stands
    w.run(1);
    w.engine().setTimeScale(0);  // physics stands still: the ball stays where it was made
    w.script().holdFrom(w.frame() + 1, true);
    w.run(1);
    auto balls = w.balls();
    ASSERT_EQ(balls.size(), 1u);
    GameObject* ball = balls[0];
    EXPECT_EQ(cannon->get<CannonScript>()->newCannonball1, ball);

    Vec3 spawn = pos;
    if (!c.sameSpawn) {
      if (!std::isnan(c.spawnFixed.x)) spawn.x = c.spawnFixed.x;
      if (!std::isnan(c.spawnFixed.y)) spawn.y = c.spawnFixed.y;
      if (!std::isnan(c.spawnFixed.z)) spawn.z = c.spawnFixed.z;
    }
    expectNear(ball->transform.position(), spawn);
    Quat rot = Quat::fromEuler(euler);
    Quat br = ball->transform.rotation();
    EXPECT_NEAR(std::fabs(br.w * rot.w + br.x * rot.x + br.y * rot.y + br.z * rot.z), 1, 1e-5f)
        << "the ball takes the cannon's rotation";
    expectNear(ball->get<Rigidbody>()->velocity(), Vec3{c.localSign * 20, 0, 0}, 1e-3f);

    // One aura, on this ball, at the cannon's position (off-centre for the moved spawns).
    int auras = 0;
    for (GameObject* ch : ball->children())
      if (ch->name == "Aura(Clone)") {
        ++auras;
        expectNear(ch->transform.position(), pos);
      }
    EXPECT_EQ(auras, 1);
    EXPECT_EQ(w.named("Aura(Clone)").size(), 1u);

    // Dark grey whatever the template's colour (the fixture ball is red).
    EXPECT_EQ(ball->get<MeshRenderer>()->color, (Color{0.18f, 0.18f, 0.18f, 1}));
    EXPECT_TRUE(AdsScrFlags::ballcheck) << "firing never clears the shield";
  }
}

TEST(CannonFiring, UnknownDesignNameFiresNothingButDisarms) {
  DesignWorld w;
  w.place("cannon2", {0, 3, -35}, {0, 0, 0});
  w.run(1);
  w.script().holdFrom(w.frame() + 1, true);
  w.run(3);
  EXPECT_TRUE(w.balls().empty());
  EXPECT_FALSE(CannonScriptFlags::check5);
}

TEST(CannonFiring, UnshieldedBallsCarryNoAura) {
  DesignWorld w;
  w.place("Cannon", {0, 3, -35}, {0, 0, 0});
  w.run(1);
  w.script().holdFrom(w.frame() + 1, true);
  w.run(1);
  ASSERT_EQ(w.balls().size(), 1u);
  EXPECT_TRUE(w.named("Aura(Clone)").empty());
  // Launched along world +z at its speed, and moving under physics.
  Vec3 before = w.balls()[0]->transform.position();
  w.run(6);
  Vec3 after = w.balls()[0]->transform.position();
  EXPECT_NEAR(after.z - before.z, 20 * 6 * Engine::kTick, 0.05f);
  EXPECT_NEAR(after.y, before.y, 1e-3f) << "no gravity on a ball";
}

}  // namespace
}  // namespace salvo
