// Loading a 500-object scene: parse, build, resolve references, run on-load and on-enable
// with physics and UI systems in place.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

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

}  // namespace

BENCHMARK_MAIN();
