// The physics world's shortcuts held to Bullet's own step: every level played by the bot with
// them and without them, Bullet's state compared bit for bit after every frame; each shortcut
// alone; the trace's own power to see a difference; and the shortcuts' precondition checks.
#include <gtest/gtest.h>

#include <memory>

#include "platform/core/engine.h"
#include "platform/physics/bullet_world.h"
#include "platform/physics/physics.h"
#include "platform/physics/physics_trace.h"
#include "tools/autoplay/twin_runs.h"

namespace salvo {
namespace {

using autoplay::Outcome;

// Every level, completed and failed: a few seconds in all, so none is left out.
class ShortcutsLevel : public ::testing::TestWithParam<int> {};

TEST_P(ShortcutsLevel, LeaveBulletsStateAsItsOwnStepDoes) {
  for (Outcome o : {Outcome::kComplete, Outcome::kFail}) {
    SCOPED_TRACE(o == Outcome::kComplete ? "completed" : "failed");
    autoplay::TwinRuns r = autoplay::playTwice(GetParam(), o);
    ASSERT_EQ(r.why, "");
    EXPECT_GT(r.frames, 100);
    EXPECT_EQ(r.difference, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, ShortcutsLevel, ::testing::Range(0, 100),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Level" + std::to_string(info.param + 1);
                         });

// A small scene: bodies dropped past a turning kinematic paddle onto a floor, a trigger on the
// way. `drag` is the first ball's drag.
void dropScene(Engine& e, float drag) {
  GameObject* floor = e.createObject("Floor");
  floor->add<BoxCollider>()->size = {20, 1, 20};
  floor->transform.localPosition = {0, -0.5f, 0};
  GameObject* paddle = e.createObject("Paddle");
  paddle->transform.localPosition = {0, 2, 0};
  paddle->add<BoxCollider>()->size = {3, 0.2f, 0.5f};
  paddle->add<Rigidbody>()->setKinematic(true);
  GameObject* gate = e.createObject("Gate");
  gate->transform.localPosition = {0, 1, 0};
  auto* t = gate->add<BoxCollider>();
  t->size = {4, 0.2f, 4};
  t->isTrigger = true;
  for (int i = 0; i < 8; ++i) {
    GameObject* o = e.createObject("Ball" + std::to_string(i));
    o->transform.localPosition = {0.3f * (i % 3) - 0.3f, 3.5f + 0.7f * i, 0.1f * (i % 2)};
    o->add<SphereCollider>()->radius = 0.25f;
    auto* rb = o->add<Rigidbody>();
    if (i == 0) rb->setDrag(drag);
  }
  // The paddle turns for a second, then stands still (its box and velocities kept).
  for (int f = 0; f < 240; ++f) {
    if (f < 60) paddle->transform.localRotation = Quat::fromEuler({0, 0, 3.0f * (f + 1)});
    e.tick();
  }
}

struct Traced {
  std::unique_ptr<Engine> engine;
  PhysicsWorld* world;
  PhysicsTrace* trace;
};

Traced traced(const PhysicsTrace::Frames* reference, unsigned shortcuts) {
  Traced t;
  t.engine = std::make_unique<Engine>(SALVO_TEST_FIXTURES "/physics");
  t.engine->setBuildList({"empty.json"});
  t.world = t.engine->addSystem(std::make_unique<PhysicsWorld>(*t.engine));
  t.world->setShortcuts(shortcuts);
  t.world->setPreconditionChecks(true);
  t.trace = t.engine->addSystem(std::make_unique<PhysicsTrace>(*t.world, reference));
  EXPECT_TRUE(t.engine->loadSceneNow(0));
  return t;
}

// The levels' balls fly without turning, so the scene above, where bodies meet, spin and
// settle, carries what they cannot show. All shortcuts left to Bullet, then one at a time,
// the others kept, on it and on a level: each stands on its own.
TEST(Shortcuts, EachAloneLeavesBulletsStateAsItsOwnStepDoes) {
  Traced a = traced(nullptr, PhysicsWorld::kAllShortcuts);
  dropScene(*a.engine, 0.5f);
  PhysicsTrace::Frames kept = std::move(a.trace->kept());
  ASSERT_EQ(kept.size(), 240u);
  std::vector<unsigned> withouts = {PhysicsWorld::kAllShortcuts};
  for (unsigned bit = 1; bit & PhysicsWorld::kAllShortcuts; bit <<= 1) withouts.push_back(bit);
  for (unsigned without : withouts) {
    SCOPED_TRACE("without shortcuts " + std::to_string(without));
    Traced b = traced(&kept, PhysicsWorld::kAllShortcuts & ~without);
    dropScene(*b.engine, 0.5f);
    EXPECT_EQ(b.trace->frames(), 240);
    EXPECT_EQ(b.trace->difference(), "");
    if (without == PhysicsWorld::kAllShortcuts) continue;
    autoplay::TwinRuns r = autoplay::playTwice(49, Outcome::kComplete, without);
    ASSERT_EQ(r.why, "");
    EXPECT_EQ(r.difference, "");
  }
}

// The trace sees what the determinism tests cannot: a nudge of a ten-thousandth to one body's
// drag shows in its velocity bits, named by body, field and frame.
TEST(PhysicsTrace, NamesTheFirstFrameAndFieldThatDiffer) {
  Traced a = traced(nullptr, PhysicsWorld::kAllShortcuts);
  dropScene(*a.engine, 0.5f);
  PhysicsTrace::Frames kept = std::move(a.trace->kept());
  Traced nudged = traced(&kept, PhysicsWorld::kAllShortcuts);
  dropScene(*nudged.engine, 0.5f * (1 + 1e-4f));
  EXPECT_EQ(nudged.trace->difference().rfind("frame ", 0), 0u) << nudged.trace->difference();
  EXPECT_NE(nudged.trace->difference().find("Ball0 (body): "), std::string::npos)
      << nudged.trace->difference();
  EXPECT_NE(nudged.trace->difference().find(": linear velocity differs"), std::string::npos)
      << nudged.trace->difference();
}

#if GTEST_HAS_DEATH_TEST
// A broken precondition stops the run with its name rather than letting results drift.
TEST(ShortcutsDeathTest, BrokenPreconditionsStopWithTheirName) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* what;
    void (*breakIt)(PhysicsWorld& w, Engine& e);
    const char* message;
  };
  const Case cases[] = {
      {"extra damping",
       [](PhysicsWorld& w, Engine&) {
         btSphereShape shape(1);
         btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, &shape);
         info.m_additionalDamping = true;
         btRigidBody body(info);
         w.impl().world->addRigidBody(&body);
       },
       "extra damping"},
      {"a body added as a plain collision object",
       [](PhysicsWorld& w, Engine&) {
         btSphereShape shape(1);
         btRigidBody body(btRigidBody::btRigidBodyConstructionInfo(1, nullptr, &shape));
         w.impl().world->addCollisionObject(&body, 1, -1);
       },
       "without addRigidBody"},
      {"the contact margin changed under a kept box",
       [](PhysicsWorld&, Engine& e) {
         GameObject* k = e.createObject("Still");
         k->add<BoxCollider>();
         k->add<Rigidbody>()->setKinematic(true);
         e.runFrames(5);
         gContactBreakingThreshold *= 2;
         e.runFrames(1);
       },
       "kept kinematic box differs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_DEATH(
        {
          Traced t = traced(nullptr, PhysicsWorld::kAllShortcuts);
          c.breakIt(*t.world, *t.engine);
        },
        c.message);
  }
}
#endif

}  // namespace
}  // namespace salvo
