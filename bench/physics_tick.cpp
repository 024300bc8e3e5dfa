// One 60 Hz engine tick of a scene with 300 dynamic bodies falling onto a floor through 20
// triggers, against raw Bullet stepping the same bodies at the same rate with nothing around
// it. main() first runs both side by side and prints the per-tick times and their ratio, then
// runs the registered benchmarks.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/core/engine.h"
#include "platform/physics/physics.h"

namespace {

namespace fs = std::filesystem;
using namespace salvo;

constexpr int kBodies = 300;
constexpr int kTriggers = 20;
constexpr int kTicks = 300;  // five seconds: the fall, the pile-up and the settling
// Half of a 60 Hz tick, so a raw tick takes two of these steps.
constexpr float kStep = 1.0f / 120;

// The placement of body i: a 10 x 10 grid, three layers, every other one a sphere.
struct Spawn {
  Vec3 pos;
  bool sphere;
};
// Integer division picks layer, row and column. For i = 123, layer 1 and cell 23 give x = (3 -
// 4.5) * 1.1 + 0.05 = -1.6, y = 2 + 2.5 + 0.23 = 4.73 and z = (2 - 4.5) * 1.1 = -2.75, and the odd
// index makes it a box. Both scenes place their bodies through this function, so they start from
// the same layout.
Spawn spawn(int i) {
  int layer = i / 100, cell = i % 100;
  return {{(cell % 10 - 4.5f) * 1.1f + 0.05f * layer, 2.0f + layer * 2.5f + 0.01f * cell,
           (cell / 10 - 4.5f) * 1.1f},
          i % 2 == 0};
}
constexpr float kRadius = 0.3f;
constexpr float kHalf = 0.25f;

fs::path contentDir() {
  fs::path dir = fs::temp_directory_path() / "salvo-bench-physics";
  fs::create_directories(dir);
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // engine is given the folder.
  std::ofstream(dir / "empty.json") << R"({"objects": []})";
  return dir;
}

struct EngineScene {
  EngineScene() : engine(contentDir().string()) {
    engine.setBuildList({"empty.json"});
    engine.addSystem(std::make_unique<PhysicsWorld>(engine));
    engine.loadSceneNow(0);
    GameObject* floor = engine.createObject("Floor");
    // The box is 1 thick, so its top face lies at y = 0, as in the raw scene.
    floor->transform.localPosition = {0, -0.5f, 0};
    floor->add<BoxCollider>()->size = {40, 1, 40};
    for (int i = 0; i < kTriggers; ++i) {
      GameObject* t = engine.createObject("Trigger");
      // Four rows of five, each row 0.8 higher than the last, in the path of the falling bodies.
      // Trigger 7 sits at x = 0, y = 1.8, z = -1.25.
      t->transform.localPosition = {(i % 5 - 2) * 2.5f, 1.0f + (i / 5) * 0.8f,
                                    (i / 5 - 1.5f) * 2.5f};
      auto* c = t->add<BoxCollider>();
      c->size = {1.5f, 0.4f, 1.5f};
      c->isTrigger = true;
    }
    for (int i = 0; i < kBodies; ++i) {
      Spawn s = spawn(i);
      GameObject* o = engine.createObject("Body");
      o->transform.localPosition = s.pos;
      if (s.sphere)
        o->add<SphereCollider>()->radius = kRadius;
      else
        o->add<BoxCollider>()->size = {2 * kHalf, 2 * kHalf, 2 * kHalf};
      o->add<Rigidbody>();
    }
  }
  void tick() { engine.tick(); }
  Engine engine;
};

struct RawScene {
  RawScene()
      : dispatcher(&config),
        world(&dispatcher, &broadphase, &solver, &config),
        sphere(kRadius),
        cube(btVector3(kHalf, kHalf, kHalf)),
        floorShape(btVector3(20, 0.5f, 20)) {
    world.setGravity(btVector3(0, -9.81f, 0));
    // Mass 0 makes the body static in Bullet.
    floor = std::make_unique<btRigidBody>(
        btRigidBody::btRigidBodyConstructionInfo(0, nullptr, &floorShape));
    floor->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, -0.5f, 0)));
    world.addRigidBody(floor.get());
    for (int i = 0; i < kBodies; ++i) {
      Spawn s = spawn(i);
      btCollisionShape* shape = s.sphere ? static_cast<btCollisionShape*>(&sphere) : &cube;
      btVector3 inertia;
      // Without this the inertia vector would stay unset, and the body's response to off-centre
      // contacts would be meaningless.
      shape->calculateLocalInertia(1, inertia);
      auto b = std::make_unique<btRigidBody>(
          btRigidBody::btRigidBodyConstructionInfo(1, nullptr, shape, inertia));
      // There is no motion state to supply a start transform, so it is set here, before the body
      // enters the world.
      b->setWorldTransform(
          btTransform(btQuaternion::getIdentity(), btVector3(s.pos.x, s.pos.y, s.pos.z)));
      b->setDamping(0, 0.0488f);  // the engine's default angular drag
      world.addRigidBody(b.get());
      bodies.push_back(std::move(b));
    }
  }
  // Members are destroyed in reverse order, so the bodies would be freed before the world that
  // still points at them. Taking them out first prevents that.
  ~RawScene() {
    for (auto& b : bodies) world.removeRigidBody(b.get());
    world.removeRigidBody(floor.get());
  }
  void tick() {
    // With zero substeps allowed, Bullet advances by exactly the time passed, without accumulating
    // or interpolating. Two calls make up 1/60 s.
    world.stepSimulation(kStep, 0, kStep);
    world.stepSimulation(kStep, 0, kStep);
  }
  // The world keeps pointers to the dispatcher, broadphase and solver, so these must be declared
  // before it and outlive it.
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher;
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world;
  btSphereShape sphere;
  btBoxShape cube;
  btBoxShape floorShape;
  std::unique_ptr<btRigidBody> floor;
  std::vector<std::unique_ptr<btRigidBody>> bodies;
};

// Seconds per tick over kTicks ticks of a fresh scene.
template <class S>
double perTick() {
  // Built before the clock starts and destroyed after it stops, so only ticks are timed.
  S scene;
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kTicks; ++i) scene.tick();
  auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(t1 - t0).count() / kTicks;
}

template <class S>
void BM_Tick(benchmark::State& state) {
  std::unique_ptr<S> scene;
  // Starting at the limit makes the first iteration build a scene. Later ones rebuild after 300
  // ticks, so long runs keep repeating the fall instead of timing a settled pile.
  int ticks = kTicks;
  for (auto _ : state) {
    if (ticks == kTicks) {
      state.PauseTiming();
      // Frees the old scene before the new one is built, so two never exist at once.
      scene.reset();
      scene = std::make_unique<S>();
      ticks = 0;
      state.ResumeTiming();
    }
    scene->tick();
    ++ticks;
  }
}
BENCHMARK_TEMPLATE(BM_Tick, EngineScene)->Name("EngineTick/300bodies_20triggers");
BENCHMARK_TEMPLATE(BM_Tick, RawScene)->Name("RawBulletTick/300bodies");

}  // namespace

int main(int argc, char** argv) {
  // Alternate the two, several rounds, and take each one's median.
  std::vector<double> engine, raw;
  for (int r = 0; r < 7; ++r) {
    raw.push_back(perTick<RawScene>());
    engine.push_back(perTick<EngineScene>());
  }
  std::sort(engine.begin(), engine.end());
  std::sort(raw.begin(), raw.end());
  // With seven sorted rounds, index 3 is the middle one.
  double e = engine[engine.size() / 2], w = raw[raw.size() / 2];
  std::printf("physics tick, %d bodies, %d triggers, %d ticks at 60 Hz (2 steps at 120 Hz):\n",
              kBodies, kTriggers, kTicks);
  std::printf("  engine tick   %8.1f us\n  raw Bullet    %8.1f us\n  engine / raw  %8.3f\n",
              e * 1e6, w * 1e6, e / w);
  // Flags are parsed only after the comparison, so they affect just the registered benchmarks.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
