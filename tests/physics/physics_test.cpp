// Physics on the real engine and real Bullet: trigger entries (once, spawn inside, disabled,
// inactive, compounds, fast balls), forces, overlap queries, time scale, structure changes.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/reflect.h"
#include "platform/physics/physics.h"

namespace salvo {

namespace {

struct Hit {
  long frame;
  std::string self;   // the object whose component was told
  std::string other;  // the object of the collider passed in
};
std::vector<Hit> hits;

}  // namespace

// Records every trigger entry it is told about; may destroy what entered.
class TriggerRecorder : public Component {
  SALVO_COMPONENT(TriggerRecorder)
 public:
  bool destroyOther = false;
  bool disableOwnCollider = false;
  void onTriggerEnter(Collider& other) override {
    hits.push_back({engine().frameCount(), gameObject().name, other.gameObject().name});
    if (destroyOther) engine().destroy(&other.gameObject());
    if (disableOwnCollider)
      if (auto* c = gameObject().get<Collider>()) c->setEnabled(false);
  }
};

SALVO_CLASS(TriggerRecorder, Component) {
  c.field("destroyOther", &TriggerRecorder::destroyOther);
}

namespace {

constexpr float kStep = 1.0f / 120;

class PhysicsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hits.clear();
    engine = std::make_unique<Engine>(SALVO_TEST_FIXTURES "/physics");
    engine->setBuildList({"empty.json", "gate.json", "ring.json"});
    physics = engine->addSystem(std::make_unique<PhysicsWorld>(*engine));
    ASSERT_TRUE(engine->loadSceneNow(0)) << engine->lastLoadError();
  }

  GameObject* box(const std::string& name, Vec3 pos, Vec3 size, bool trigger,
                  GameObject* parent = nullptr) {
    GameObject* o = engine->createObject(name, parent);
    o->transform.localPosition = pos;
    auto* c = o->add<BoxCollider>();
    c->size = size;
    c->isTrigger = trigger;
    o->add<TriggerRecorder>();
    return o;
  }

  GameObject* ball(const std::string& name, Vec3 pos, float radius, Vec3 vel,
                   bool gravity = false) {
    GameObject* o = engine->createObject(name);
    o->transform.localPosition = pos;
    o->add<SphereCollider>()->radius = radius;
    auto* rb = o->add<Rigidbody>();
    rb->setUseGravity(gravity);
    rb->setVelocity(vel);
    o->add<TriggerRecorder>();
    return o;
  }

  int count(const std::string& self, const std::string& other) const {
    int n = 0;
    for (auto& h : hits) n += h.self == self && h.other == other;
    return n;
  }

  std::unique_ptr<Engine> engine;
  PhysicsWorld* physics = nullptr;
};

TEST_F(PhysicsTest, TriggerReportsOnceToBothSidesPerOverlapStart) {
  box("Gate", {0, 0, 0}, {1, 1, 1}, true);
  GameObject* b = ball("Ball", {-2, 0, 0}, 0.25f, {3, 0, 0});
  engine->runFrames(120);  // 6 m: through the gate and out
  EXPECT_EQ(count("Gate", "Ball"), 1);
  EXPECT_EQ(count("Ball", "Gate"), 1);
  EXPECT_EQ(hits.size(), 2u);
  // No contact response: the ball flew straight on.
  EXPECT_NEAR(b->transform.position().x, 4, 0.05);
  EXPECT_NEAR(b->get<Rigidbody>()->velocity().x, 3, 1e-4);

  // Back through: a new overlap, a new entry.
  b->get<Rigidbody>()->setVelocity({-3, 0, 0});
  engine->runFrames(120);
  EXPECT_EQ(count("Gate", "Ball"), 2);
  EXPECT_EQ(count("Ball", "Gate"), 2);
}

TEST_F(PhysicsTest, ColliderThatAppearsInsideATriggerEnters) {
  box("Gate", {0, 0, 0}, {2, 2, 2}, true);
  ball("Resting", {0.2f, 0, 0}, 0.25f, {});
  engine->tick();
  EXPECT_EQ(count("Gate", "Resting"), 1);
  EXPECT_EQ(count("Resting", "Gate"), 1);
  engine->runFrames(30);
  EXPECT_EQ(hits.size(), 2u);

  // A trigger made around a resting body counts as well.
  box("Late", {0.2f, 0.1f, 0}, {0.5f, 0.5f, 0.5f}, true);
  engine->tick();
  EXPECT_EQ(count("Late", "Resting"), 1);
  // Two static colliders never meet, even overlapping.
  box("Wall", {0, 0, 0}, {1, 1, 1}, false);
  engine->runFrames(5);
  EXPECT_EQ(count("Gate", "Wall"), 0);
  EXPECT_EQ(count("Late", "Wall"), 0);
}

// Disabled colliders and inactive objects report nothing, and leave the world while off: on
// again while overlapping is a new entry.
TEST_F(PhysicsTest, SwitchedOffCollidersAndInactiveObjectsStaySilent) {
  struct Case {
    const char* what;
    std::function<void(GameObject* trigger, GameObject* ball, bool on)> set;
  };
  std::vector<Case> cases = {
      {"trigger collider disabled",
       [](GameObject* t, GameObject*, bool on) { t->get<Collider>()->setEnabled(on); }},
      {"ball collider disabled",
       [](GameObject*, GameObject* b, bool on) { b->get<Collider>()->setEnabled(on); }},
      {"trigger object inactive", [](GameObject* t, GameObject*, bool on) { t->setActive(on); }},
      {"ball object inactive", [](GameObject*, GameObject* b, bool on) { b->setActive(on); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    hits.clear();
    GameObject* t = box("Gate", {0, 0, 0}, {2, 2, 2}, true);
    GameObject* b = ball("Ball", {0, 0, 0}, 0.25f, {});
    c.set(t, b, false);
    engine->runFrames(10);
    EXPECT_TRUE(hits.empty());
    c.set(t, b, true);
    engine->tick();
    EXPECT_EQ(count("Gate", "Ball"), 1);
    EXPECT_EQ(count("Ball", "Gate"), 1);
    // Off and on again while still overlapping: another entry.
    c.set(t, b, false);
    engine->tick();
    c.set(t, b, true);
    engine->tick();
    EXPECT_EQ(count("Gate", "Ball"), 2);
    engine->destroy(t);
    engine->destroy(b);
    engine->tick();
  }
}

TEST_F(PhysicsTest, CompoundTriggerIsReportedToItsObjectAndTheBodyObject) {
  ASSERT_TRUE(engine->loadSceneNow(1)) << engine->lastLoadError();
  GameObject* ballObj = engine->find("Ball");
  ASSERT_NE(ballObj, nullptr);
  auto* rb = ballObj->get<Rigidbody>();
  EXPECT_FLOAT_EQ(rb->mass(), 0.5f);
  EXPECT_FALSE(rb->useGravity());
  EXPECT_FLOAT_EQ(rb->velocity().z, 10);  // the scene's start velocity

  GameObject* rim = engine->find("Rim");
  EXPECT_EQ(rim->get<Collider>()->attachedRigidbody(), engine->find("Gate")->get<Rigidbody>());
  engine->runFrames(28);  // 4.67 m: the rim's near face is at 4.85, the ball's radius 0.1
  EXPECT_TRUE(hits.empty());
  engine->runFrames(2);
  EXPECT_EQ(count("Rim", "Ball"), 1);
  EXPECT_EQ(count("Gate", "Ball"), 1);  // the compound's body object
  EXPECT_EQ(count("Ball", "Rim"), 1);   // the other side gets the trigger collider
  EXPECT_EQ(hits.size(), 3u);
}

TEST_F(PhysicsTest, ATriggerMovedUnderABodyMeetsWhatTheBodyMeets) {
  box("Wall", {0, 0, 5}, {1, 1, 1}, false);
  GameObject* zone = box("Zone", {0, 0, 5}, {0.5f, 0.5f, 0.5f}, true);
  GameObject* carrier = engine->createObject("Carrier");
  carrier->add<Rigidbody>()->setKinematic(true);
  carrier->add<TriggerRecorder>();
  engine->runFrames(3);
  EXPECT_TRUE(hits.empty()) << "two static colliders never meet";
  zone->setParent(carrier);
  engine->runFrames(2);
  EXPECT_EQ(count("Zone", "Wall"), 1);
  EXPECT_EQ(count("Carrier", "Wall"), 1);
  EXPECT_EQ(count("Wall", "Zone"), 1);
  zone->setParent(nullptr);
  engine->runFrames(2);
  zone->setParent(carrier);
  engine->runFrames(2);
  EXPECT_EQ(count("Zone", "Wall"), 2) << "out of the body and back in: a new entry";
}

TEST_F(PhysicsTest, KinematicBodyCarriesItsChildTrigger) {
  GameObject* gate = engine->createObject("Gate");
  gate->transform.localPosition = {-5, 0, 0};
  gate->add<Rigidbody>()->setKinematic(true);
  gate->add<TriggerRecorder>();
  box("Rim", {0, 2, 0}, {0.5f, 0.5f, 0.5f}, true, gate);
  ball("Ball", {0, 2, 0}, 0.1f, {});
  // The gate slides along x by its transform, 0.1 m a frame; the rim reaches the ball when
  // its near face passes x = -0.35 (half rim 0.25 + ball 0.1).
  int entered = -1;
  for (int f = 1; f <= 100 && entered < 0; ++f) {
    gate->transform.localPosition.x += 0.1f;
    engine->tick();
    if (count("Rim", "Ball")) entered = f;
  }
  EXPECT_EQ(entered, 47);  // x = -0.3 in frame 47
  EXPECT_EQ(count("Gate", "Ball"), 1);

  // A gate that turns about its own axis: the rim on its radius comes round to the ball.
  hits.clear();
  GameObject* wheel = engine->createObject("Wheel");
  wheel->transform.localPosition = {10, 0, 0};
  wheel->add<Rigidbody>()->setKinematic(true);
  box("Spoke", {0, 3, 0}, {0.6f, 0.6f, 0.6f}, true, wheel);
  ball("Target", {10, -3, 0}, 0.1f, {});
  for (int f = 0; f < 100; ++f) {
    wheel->transform.rotate({0, 0, 3});
    engine->tick();
  }
  EXPECT_EQ(count("Spoke", "Target"), 1);  // half a turn in 60 frames

  // A child trigger slid along inside a body that stands still follows its own transform.
  hits.clear();
  GameObject* frame = engine->createObject("Frame");
  frame->transform.localPosition = {0, 20, 0};
  frame->add<Rigidbody>()->setKinematic(true);
  GameObject* slider = box("Slider", {-3, 0, 0}, {0.5f, 0.5f, 0.5f}, true, frame);
  ball("Bead", {0, 20, 0}, 0.1f, {});
  engine->runFrames(3);
  EXPECT_TRUE(hits.empty());
  slider->transform.localPosition.x = 0;
  engine->tick();
  EXPECT_EQ(count("Slider", "Bead"), 1);
}

// A kinematic paddle moved by its transform 0.1 m a frame (6 m/s) pushes a ball along at its
// own speed, whether its collider sits on the body's object or on a child.
TEST_F(PhysicsTest, KinematicPushCarriesTheTransformsSpeed) {
  for (bool onChild : {false, true}) {
    SCOPED_TRACE(onChild ? "collider on a child" : "collider on the body's object");
    GameObject* paddle = engine->createObject("Paddle");
    paddle->transform.localPosition = {-3, 0, 0};
    paddle->add<Rigidbody>()->setKinematic(true);
    if (onChild)
      box("Blade", {0, 0, 0}, {0.5f, 1, 1}, false, paddle);
    else
      paddle->add<BoxCollider>()->size = {0.5f, 1, 1};
    GameObject* b = ball("Ball", {0, 0, 0}, 0.25f, {});
    for (int f = 0; f < 50; ++f) {
      paddle->transform.localPosition.x += 0.1f;
      engine->tick();
    }
    float vx = b->get<Rigidbody>()->velocity().x;
    EXPECT_GT(vx, 5.0f);
    EXPECT_LT(vx, 7.5f);
    // Still just ahead of the paddle's face, not flung away.
    EXPECT_NEAR(b->transform.position().x - paddle->transform.position().x, 0.5f, 0.3f);
    engine->destroy(paddle);
    engine->destroy(b);
    engine->tick();
  }
}

TEST_F(PhysicsTest, ExplosionForceActsForOneStep) {
  // Sphere of radius 0.5 at (3, 0, 0), mass 2: the closest point to the origin is 2.5 away.
  struct Case {
    const char* what;
    float force, radius, upward;
    Vec3 dv;  // expected change of velocity after one step
  };
  const float k = kStep / 2;  // dv = F dt / m
  std::vector<Case> cases = {
      {"inside the radius", 100, 10, 0, Vec3{75, 0, 0} * k},
      {"radius 0: full force everywhere", 100, 0, 0, Vec3{100, 0, 0} * k},
      {"beyond the radius", 100, 2, 0, Vec3{}},
      {"upward modifier lifts the direction", 100, 10, 1, Vec3{3, 1, 0}.normalized() * (75 * k)},
  };
  engine->setTimeScale(0.5f);  // one 1/120 s step per frame
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    GameObject* o = ball("Body", {3, 0, 0}, 0.5f, {});
    auto* rb = o->get<Rigidbody>();
    rb->setMass(2);
    // Created this frame: the force still lands.
    rb->addExplosionForce(c.force, {0, 0, 0}, c.radius, c.upward);
    long before = physics->stepCount();
    engine->tick();
    ASSERT_EQ(physics->stepCount(), before + 1);
    Vec3 v = rb->velocity();
    EXPECT_NEAR(v.x, c.dv.x, 1e-5);
    EXPECT_NEAR(v.y, c.dv.y, 1e-5);
    EXPECT_NEAR(v.z, c.dv.z, 1e-5);
    engine->tick();  // the force is gone after its step
    EXPECT_NEAR((rb->velocity() - v).length(), 0, 1e-6);
    engine->destroy(o);
    engine->tick();
  }
  // A box: distance to its surface, direction to its centre of mass.
  GameObject* crate = engine->createObject("Crate");
  crate->transform.localPosition = {0, 0, 4};
  crate->add<BoxCollider>()->size = {2, 2, 2};
  auto* rb = crate->add<Rigidbody>();
  rb->setUseGravity(false);
  engine->tick();
  rb->addExplosionForce(10, {0, 0, 0}, 6, 0);  // d = 3: half strength along +z
  engine->tick();
  EXPECT_NEAR(rb->velocity().z, 5 * kStep, 1e-5);
  EXPECT_NEAR(rb->velocity().x, 0, 1e-6);
}

TEST_F(PhysicsTest, KinematicSwitchAndForcesOnKinematicBodies) {
  GameObject* o = ball("Shard", {0, 5, 0}, 0.2f, {}, true);
  auto* rb = o->get<Rigidbody>();
  rb->setKinematic(true);
  engine->runFrames(30);
  EXPECT_FLOAT_EQ(o->transform.position().y, 5);  // kinematic: no gravity, no forces
  rb->addForce({0, 1000, 0});
  engine->tick();
  EXPECT_FLOAT_EQ(o->transform.position().y, 5);
  // Released and blown in the same frame, as a break does.
  rb->setKinematic(false);
  rb->addExplosionForce(240, {0, 4, 0}, 0, 0);  // straight up, 240 N on 1 kg
  engine->tick();
  // Two steps: the first with the force and gravity, the second with gravity only.
  float v1 = (240 - 9.81f) * kStep;
  EXPECT_NEAR(rb->velocity().y, v1 - 9.81f * kStep, 1e-3);
}

TEST_F(PhysicsTest, OverlapSphereFindsEnabledCollidersInCreationOrder) {
  box("Near", {2, 0, 0}, {1, 1, 1}, false);               // surface at 1.5
  box("Long", {0, 0, 20}, {1, 1, 37}, false);             // centre far, surface at 1.5
  ball("Moving", {0, -1.5f, 0}, 0.2f, {});                // surface at 1.3
  box("Sensor", {0, 1.9f, 0}, {0.4f, 0.4f, 0.4f}, true);  // triggers count: surface at 1.7
  box("Far", {3, 0, 0}, {1, 1, 1}, false);                // surface at 2.5
  box("Off", {1, 0, 0}, {1, 1, 1}, false)->get<Collider>()->setEnabled(false);
  box("Hidden", {-1, 0, 0}, {1, 1, 1}, false)->setActive(false);
  auto found = physics->overlapSphere({0, 0, 0}, 2);
  std::vector<std::string> names;
  for (Collider* c : found) names.push_back(c->gameObject().name);
  EXPECT_EQ(names, (std::vector<std::string>{"Near", "Long", "Moving", "Sensor"}));
  EXPECT_TRUE(physics->overlapSphere({0, 0, 0}, 1.2f).empty());
}

TEST_F(PhysicsTest, ClosestPointFollowsShapeAndWorldScale) {
  struct Case {
    const char* what;
    std::function<Collider*(GameObject*)> make;
    Vec3 scale;
    Vec3 from, expect;
  };
  std::vector<Case> cases = {
      {"box",
       [](GameObject* o) { return o->add<BoxCollider>(); },
       {2, 1, 1},
       {5, 0.2f, 0},
       {1, 0.2f, 0}},
      {"mirrored box collides with its absolute size",
       [](GameObject* o) { return o->add<BoxCollider>(); },
       {-2, 1, 1},
       {5, 0, 0},
       {1, 0, 0}},
      {"inside: the point itself",
       [](GameObject* o) { return o->add<BoxCollider>(); },
       {1, 1, 1},
       {0.1f, 0.2f, 0.3f},
       {0.1f, 0.2f, 0.3f}},
      {"sphere takes the largest scale",
       [](GameObject* o) { return o->add<SphereCollider>(); },
       {1, 3, 1},
       {0, 0, 10},
       {0, 0, 1.5f}},
      {"cylinder along y",
       [](GameObject* o) { return o->add<CylinderCollider>(); },
       {1, 1, 1},
       {3, 5, 0},
       {0.5f, 1, 0}},
      {"box with a centre offset",
       [](GameObject* o) {
         auto* b = o->add<BoxCollider>();
         b->center = {0, 1, 0};
         return b;
       },
       {1, 2, 1},
       {0, 10, 0},
       {0, 3, 0}},
      {"wedge slope",
       [](GameObject* o) {
         auto* m = o->add<MeshCollider>();
         m->mesh = "wedge";
         return m;
       },
       {1, 1, 1},
       {0, 2, -2},
       {0, 0, 0}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    GameObject* o = engine->createObject("Shape");
    o->transform.localScale = c.scale;
    Collider* col = c.make(o);
    Vec3 p = col->closestPoint(c.from);
    EXPECT_NEAR(p.x, c.expect.x, 1e-3);
    EXPECT_NEAR(p.y, c.expect.y, 1e-3);
    EXPECT_NEAR(p.z, c.expect.z, 1e-3);
    engine->destroy(o);
    engine->tick();
  }
}

// A 0.2 m ball at 45 m/s must never cross a 0.3 m trigger unseen, whatever the phase of the
// steps when it gets there, the time scale, or where on the face it passes; nor a plate
// thinner than a step's travel, nor at a speed that jumps the whole plate between steps.
TEST_F(PhysicsTest, FastBallNeverPassesATriggerUnseen) {
  struct Case {
    float thickness, speed;
  };
  const Case cases[] = {{0.3f, 45}, {0.02f, 45}, {0.3f, 200}};
  const float scales[] = {1, 1.5f, 2.5f};
  std::mt19937 rng(12345);
  std::uniform_real_distribution<float> phase(0, 1), lateral(-0.3f, 0.3f);
  for (const Case& c : cases) {
    SCOPED_TRACE("thickness " + std::to_string(c.thickness) + ", speed " + std::to_string(c.speed));
    GameObject* plate = box("Plate", {0, 0, 0}, {1, 1, c.thickness}, true);
    // The same plate on a kinematic gate that turns while the ball comes.
    GameObject* gate = engine->createObject("Gate");
    gate->transform.localPosition = {20, 0, 0};
    gate->add<Rigidbody>()->setKinematic(true);
    box("Rim", {0, 0, 0}, {1, 1, c.thickness}, true, gate);
    float lead = c.speed / 45;  // start 1 to 2 steps' travel before the plate, times 2.7
    for (int i = 0; i < 200; ++i) {
      float x = (i % 2) ? 20.0f : 0.0f;
      std::string target = (i % 2) ? "Rim" : "Plate";
      engine->setTimeScale(scales[i % 3]);
      hits.clear();
      GameObject* b = ball("Ball", {x + lateral(rng), lateral(rng), -lead * (1 + phase(rng))}, 0.1f,
                           {0, 0, c.speed});
      int frames = 0;
      while (b->transform.position().z < 2 && frames++ < 60) {
        gate->transform.rotate({0, 0, 1});
        engine->tick();
      }
      ASSERT_GE(b->transform.position().z, 2) << "trial " << i;
      EXPECT_EQ(count(target, "Ball"), 1) << "trial " << i;
      EXPECT_EQ(count("Ball", target), 1) << "trial " << i;
      engine->destroy(b);
      engine->tick();
    }
    engine->destroy(plate);
    engine->destroy(gate);
    engine->tick();
  }
}

TEST_F(PhysicsTest, TimeScaleSetsStepsPerFrameAndZeroFreezes) {
  GameObject* b = ball("Ball", {0, 0, 0}, 0.1f, {1, 0, 0});
  engine->tick();  // first frame: two steps at scale 1
  float x0 = b->transform.position().x;
  long s0 = physics->stepCount();
  engine->setTimeScale(0);
  engine->runFrames(10);
  EXPECT_EQ(physics->stepCount(), s0);
  EXPECT_FLOAT_EQ(b->transform.position().x, x0);
  engine->setTimeScale(2.5f);
  engine->runFrames(12);
  EXPECT_EQ(physics->stepCount(), s0 + 60);  // 5 steps a frame
  EXPECT_NEAR(b->transform.position().x - x0, 0.5f, 1e-4);
  engine->setTimeScale(1.5f);
  engine->runFrames(2);
  EXPECT_EQ(physics->stepCount(), s0 + 66);
}

TEST_F(PhysicsTest, BodiesFallOntoTheFloorAndFollowTheirSwitches) {
  box("Floor", {0, -0.5f, 0}, {20, 1, 20}, false);
  GameObject* falling = ball("Falling", {0, 3, 0}, 0.5f, {}, true);
  GameObject* floating = ball("Floating", {3, 3, 0}, 0.5f, {}, false);
  engine->runFrames(180);
  EXPECT_NEAR(falling->transform.position().y, 0.5f, 0.05f);
  EXPECT_FLOAT_EQ(floating->transform.position().y, 3);
  // Long at rest it has gone to sleep: switching gravity on must wake it.
  floating->get<Rigidbody>()->setUseGravity(true);
  engine->runFrames(180);
  EXPECT_NEAR(floating->transform.position().y, 0.5f, 0.05f);

  // A child collider without its own body belongs to the parent's body and moves with it.
  GameObject* cart = engine->createObject("Cart");
  cart->transform.localPosition = {-3, 2, 0};
  cart->add<BoxCollider>()->size = {1, 0.2f, 1};
  cart->add<Rigidbody>();
  GameObject* mast = box("Mast", {0, 1, 0}, {0.2f, 1.8f, 0.2f}, false, cart);
  engine->runFrames(240);
  EXPECT_EQ(mast->get<Collider>()->attachedRigidbody(), cart->get<Rigidbody>());
  // Resting on the floor on its base, the mast standing on it (both shapes take part).
  EXPECT_NEAR(cart->transform.position().y, 0.1f, 0.05f);
  EXPECT_NEAR(mast->transform.position().y, 1.1f, 0.05f);
  // Taken off the cart it is a static collider of its own; the cart no longer carries it.
  mast->setParent(nullptr);
  cart->transform.localPosition.x = 5;
  engine->runFrames(5);
  EXPECT_EQ(mast->get<Collider>()->attachedRigidbody(), nullptr);
  EXPECT_NEAR(mast->transform.position().x, -3, 0.05f);
  EXPECT_EQ(physics->overlapSphere({-3, 1.1f, 0}, 0.05f).size(), 1u);

  // Drag slows a body as v / (1 + drag dt) each step: 10 m/s, drag 1, one second.
  GameObject* slowed = ball("Slowed", {0, 10, 0}, 0.1f, {10, 0, 0});
  slowed->get<Rigidbody>()->setDrag(1);
  engine->runFrames(60);
  EXPECT_NEAR(slowed->get<Rigidbody>()->velocity().x, 10 * std::pow(1 + kStep, -120.0f), 0.01);
}

TEST_F(PhysicsTest, NewBodiesTakeTheirVelocityAndCopiesStartAtRest) {
  GameObject* b = ball("Shot", {0, 0, 0}, 0.1f, {0, 0, 45});
  engine->tick();
  EXPECT_NEAR(b->transform.position().z, 45.0f / 60, 1e-4);
  GameObject* copy = engine->instantiate(*b, {0, 5, 0}, Quat{});
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->name, "Shot(Clone)");
  EXPECT_EQ(copy->get<Rigidbody>()->velocity(), Vec3{});
  engine->runFrames(10);
  EXPECT_EQ(copy->transform.position(), (Vec3{0, 5, 0}));
  // A scene's start velocity is not copied either.
  ASSERT_TRUE(engine->loadSceneNow(1));
  GameObject* scripted = engine->find("Ball");
  GameObject* c2 = engine->instantiate(*scripted, {0, -5, 0}, Quat{});
  EXPECT_EQ(c2->get<Rigidbody>()->velocity(), Vec3{});
}

TEST_F(PhysicsTest, CallbacksThatDestroyOrSwitchOffSkipTheRestOfTheStep) {
  // Two triggers the ball enters in the same step; the first destroys it.
  box("First", {0, 0, 2}, {2, 2, 0.5f}, true)->get<TriggerRecorder>()->destroyOther = true;
  box("Second", {0, 0, 2}, {2, 2, 0.5f}, true);
  ball("Ball", {0, 0, 0}, 0.1f, {0, 0, 20});
  engine->runFrames(20);
  EXPECT_EQ(count("First", "Ball"), 1);
  EXPECT_EQ(count("Second", "Ball"), 0);
  EXPECT_EQ(count("Ball", "Second"), 0);
  EXPECT_EQ(engine->find("Ball"), nullptr);

  // A trigger that switches itself off on the first entry hears nothing of the second ball.
  hits.clear();
  GameObject* t = box("Once", {10, 0, 0}, {2, 2, 2}, true);
  t->get<TriggerRecorder>()->disableOwnCollider = true;
  ball("A", {10, 0, 0}, 0.1f, {});
  ball("B", {10, 0.5f, 0}, 0.1f, {});
  engine->tick();
  EXPECT_EQ(count("Once", "A"), 1);
  EXPECT_EQ(count("Once", "B"), 0);
}

TEST_F(PhysicsTest, TorusMeshCollidesWithItsRimNotItsHole) {
  log::clearRecent();
  ASSERT_TRUE(engine->loadSceneNow(2)) << engine->lastLoadError();
  bool named = false;
  for (auto& l : log::recent())
    named |= l.find("teapot") != std::string::npos && l.find("Bad") != std::string::npos;
  engine->tick();
  for (auto& l : log::recent()) named |= l.find("teapot") != std::string::npos;
  EXPECT_TRUE(named) << "an unknown mesh is named in the log";
  GameObject* through = ball("Through", {0, 0, -3}, 0.1f, {0, 0, 10});
  GameObject* rim = ball("Rim", {0, 1.6f, -3}, 0.1f, {0, 0, 10});
  engine->runFrames(60);
  EXPECT_GT(through->transform.position().z, 5);  // flew through the hole
  EXPECT_LT(rim->transform.position().z, 0);      // bounced off the tube
}

TEST_F(PhysicsTest, SceneSwitchEmptiesTheWorld) {
  box("Floor", {0, -0.5f, 0}, {20, 1, 20}, false);
  ball("Ball", {0, 0, 0}, 0.25f, {});
  engine->tick();
  EXPECT_EQ(physics->overlapSphere({0, 0, 0}, 5).size(), 2u);
  engine->requestScene(0);
  engine->tick();
  EXPECT_TRUE(physics->overlapSphere({0, 0, 0}, 5).empty());
  GameObject* b = ball("Again", {0, 1, 0}, 0.25f, {}, true);
  engine->runFrames(30);
  EXPECT_LT(b->transform.position().y, 0);  // the old floor is gone
}

// 30 bodies dropped on a floor and left to settle: their placements after 300 frames.
std::vector<float> settle(Engine& e) {
  {
    GameObject* floor = e.createObject("Floor");
    floor->add<BoxCollider>()->size = {20, 1, 20};
    floor->transform.localPosition = {0, -0.5f, 0};
    std::vector<GameObject*> bodies;
    for (int i = 0; i < 30; ++i) {
      GameObject* o = e.createObject("B" + std::to_string(i));
      o->transform.localPosition = {0.13f * (i % 5), 1.0f + 0.6f * i, 0.07f * (i % 3)};
      o->transform.localRotation = Quat::fromEuler({7.0f * i, 3.0f * i, 0});
      if (i % 2)
        o->add<SphereCollider>()->radius = 0.3f;
      else
        o->add<BoxCollider>()->size = {0.5f, 0.4f, 0.6f};
      o->add<Rigidbody>();
      bodies.push_back(o);
    }
    e.runFrames(300);
    std::vector<float> out;
    for (auto* o : bodies) {
      Vec3 p = o->transform.position();
      Quat q = o->transform.rotation();
      out.insert(out.end(), {p.x, p.y, p.z, q.w, q.x, q.y, q.z});
    }
    return out;
  }
}

void expectSame(const std::vector<float>& a, const std::vector<float>& b, const char* what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << what << ", value " << i;
}

// The same inputs give the same results, bit for bit.
TEST(PhysicsDeterminism, SameSceneSameResult) {
  auto run = [] {
    Engine e(SALVO_TEST_FIXTURES "/physics");
    e.setBuildList({"empty.json"});
    e.addSystem(std::make_unique<PhysicsWorld>(e));
    EXPECT_TRUE(e.loadSceneNow(0));
    return settle(e);
  };
  expectSame(run(), run(), "second engine");
}

// The world is kept across scene switches; what ran in the scenes before must not show.
TEST(PhysicsDeterminism, AfterSceneSwitchesTheSameAsInAFreshEngine) {
  auto fresh = [] {
    Engine e(SALVO_TEST_FIXTURES "/physics");
    e.setBuildList({"empty.json"});
    e.addSystem(std::make_unique<PhysicsWorld>(e));
    EXPECT_TRUE(e.loadSceneNow(0));
    return settle(e);
  }();

  Engine e(SALVO_TEST_FIXTURES "/physics");
  e.setBuildList({"empty.json", "gate.json"});
  auto* world = e.addSystem(std::make_unique<PhysicsWorld>(e));
  ASSERT_TRUE(e.loadSceneNow(1));
  // Something else first: bodies in contact, a trigger crossed, a changed gravity.
  for (int i = 0; i < 12; ++i) {
    GameObject* o = e.createObject("Other");
    o->transform.localPosition = {0.2f * i, 0.5f + 0.4f * i, 0};
    o->add<SphereCollider>()->radius = 0.25f;
    o->add<Rigidbody>()->setVelocity({0, 0, 30});
  }
  world->setGravity({0, -4, 0});
  e.runFrames(90);
  world->setGravity({0, -9.81f, 0});
  ASSERT_TRUE(e.loadSceneNow(0));
  expectSame(fresh, settle(e), "after one switch");
  // And again, with the previous run's 30 bodies asleep on the floor when the scene goes.
  ASSERT_TRUE(e.loadSceneNow(0));
  expectSame(fresh, settle(e), "after a reload");
}

}  // namespace
}  // namespace salvo
