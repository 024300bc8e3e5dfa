// Loading a 500-object scene: parse, build, resolve references, run on-load and on-enable
// with physics and UI systems in place; and the fixed cost of a scene switch, between two small
// scenes, where what the systems do at the switch shows.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/wiring/game_host.h"
#include "platform/core/engine.h"
#include "platform/physics/physics.h"
#include "platform/ui/ui.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// 50 groups of one carrier and nine parts: 500 objects with renderers, colliders and bodies.
fs::path writeContent() {
  fs::path dir = fs::temp_directory_path() / "salvo-bench-scene-load";
  fs::create_directories(dir / "scenes");
  json objects = json::array();
  for (int g = 0; g < 50; ++g) {
    json kids = json::array();
    for (int k = 0; k < 9; ++k)
      kids.push_back({{"name", "Part" + std::to_string(k)},
                      {"transform", {{"position", {k * 0.4, 0.5, 0}}, {"scale", {0.3, 0.3, 0.3}}}},
                      {"components",
                       {{{"type", "MeshRenderer"}, {"mesh", "box"}, {"color", {0.9, 0.4, 0.3}}},
                        {{"type", "BoxCollider"}, {"isTrigger", k == 0}}}}});
    objects.push_back(
        {{"name", "Gate" + std::to_string(g)},
         {"tag", "gate" + std::to_string(g)},
         {"transform", {{"position", {0, 3, -20 + g * 0.6}}, {"rotation", {90, 0, 0}}}},
         {"components",
          {{{"type", "Rigidbody"}, {"kinematic", true}, {"gravity", false}},
           {{"type", "MeshRenderer"}, {"mesh", "torus"}, {"color", "#3fa7ff"}}}},
         {"children", kids}});
  }
  std::ofstream(dir / "scenes" / "Big.json") << json{{"objects", objects}}.dump();
  std::ofstream(dir / "build.json") << R"(["scenes/Big.json"])";
  return dir;
}

void BM_LoadScene500(benchmark::State& state) {
  fs::path dir = writeContent();
  salvo::Engine engine(dir.string());
  engine.addSystem(std::make_unique<salvo::UiSystem>(engine));
  engine.addSystem(std::make_unique<salvo::PhysicsWorld>(engine));
  engine.loadBuildList();
  for (auto _ : state) {
    if (!engine.loadSceneNow(0)) state.SkipWithError(engine.lastLoadError().c_str());
    benchmark::DoNotOptimize(engine.scene().objects().size());
  }
  state.counters["objects"] = static_cast<double>(engine.scene().objects().size());
  fs::remove_all(dir);
}
BENCHMARK(BM_LoadScene500)->Unit(benchmark::kMillisecond);

// Two scenes of a floor, a kinematic gate, a trigger and a few loose blocks, opened in turn.
void BM_SceneSwitch(benchmark::State& state) {
  fs::path dir = fs::temp_directory_path() / "salvo-bench-scene-switch";
  fs::create_directories(dir / "scenes");
  for (int s = 0; s < 2; ++s) {
    json objects = json::array();
    objects.push_back(
        {{"name", "Plane"}, {"components", {{{"type", "BoxCollider"}, {"size", {20, 0.2, 60}}}}}});
    objects.push_back({{"name", "Gate"},
                       {"transform", {{"position", {0, 3, 0}}}},
                       {"components",
                        {{{"type", "Rigidbody"}, {"kinematic", true}},
                         {{"type", "BoxCollider"}, {"size", {2, 2, 0.3}}},
                         {{"type", "MeshRenderer"}, {"mesh", "torus"}}}}});
    objects.push_back(
        {{"name", "Trigger"}, {"components", {{{"type", "BoxCollider"}, {"isTrigger", true}}}}});
    for (int k = 0; k < 5; ++k)
      objects.push_back({{"name", "Block" + std::to_string(k)},
                         {"transform", {{"position", {k - 2.0, 1 + s, 4}}}},
                         {"components",
                          {{{"type", "Rigidbody"}},
                           {{"type", "BoxCollider"}},
                           {{"type", "MeshRenderer"}, {"mesh", "box"}}}}});
    std::ofstream(dir / "scenes" / ("S" + std::to_string(s) + ".json"))
        << json{{"objects", objects}}.dump();
  }
  std::ofstream(dir / "build.json") << R"(["scenes/S0.json", "scenes/S1.json"])";
  salvo::Engine engine(dir.string());
  engine.addSystem(std::make_unique<salvo::UiSystem>(engine));
  engine.addSystem(std::make_unique<salvo::PhysicsWorld>(engine));
  engine.loadBuildList();
  int next = 0;
  for (auto _ : state) {
    if (!engine.loadSceneNow(next)) state.SkipWithError(engine.lastLoadError().c_str());
    engine.tick();  // the new scene's bodies enter the world
    next = 1 - next;
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_SceneSwitch)->Unit(benchmark::kMicrosecond);

// The game's own levels, as the player moves on: level 1 and level 2 opened in turn through the
// game host, with every component and service of the game.
void BM_LevelSwitch(benchmark::State& state) {
  salvo::HostOptions o;
  o.dataDir = (fs::temp_directory_path() / "salvo-bench-level-switch").string();
  o.recordOnlyAnalytics = true;
  o.logToFile = false;
  salvo::GameHost host(o);
  if (!host.boot()) {
    state.SkipWithError(host.bootError().c_str());
    return;
  }
  int next = 1;
  for (auto _ : state) {
    if (!host.engine().loadSceneNow(next)) state.SkipWithError("level not opened");
    host.engine().tick();
    next = 1 - next;
  }
  fs::remove_all(o.dataDir);
}
BENCHMARK(BM_LevelSwitch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
