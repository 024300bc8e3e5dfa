// One frame of a level-like scene at 540 x 960, drawn through the real renderer into an
// offscreen framebuffer (on this machine's GL, a CPU rasteriser when there is no GPU), next
// to the same scene's game tick without drawing.
//
//   bench_render_frame [--scene=FILE | --scene=N] [--shadow=TEXELS] [--samples=N]
//                      [benchmark flags]
// FILE is a scene relative to the content folder (the renderer's own showcase is
// ../tests/render/showcase.json); N opens build index N of content/build.json (default 0, the
// first level). Scenes load through the game host, so game components and services are all
// there.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "app/wiring/game_host.h"
#include "platform/render/gl/renderer.h"
#include "platform/render/gl/window.h"

namespace {

namespace fs = std::filesystem;

std::string g_scene = "0";  // the first level of the build list
int g_shadow = -1;          // shadow map edge; -1 = the renderer's choice
int g_samples = -1;         // multisampling; -1 = as the window does on this GL

// The host with the scene open, or nullptr (the reason is printed).
std::unique_ptr<salvo::GameHost> openScene() {
  salvo::HostOptions o;
  o.dataDir = (fs::temp_directory_path() / "salvo-bench-render").string();
  o.recordOnlyAnalytics = true;
  o.logToFile = false;
  auto host = std::make_unique<salvo::GameHost>(o);
  host->engine().setScreenSize({540, 960});
  bool ok;
  std::string error;
  if (!g_scene.empty() && g_scene.find_first_not_of("0123456789") == std::string::npos) {
    ok = host->boot() && host->engine().loadSceneNow(std::stoi(g_scene), &error);
  } else {
    host->engine().setBuildList({g_scene});
    ok = host->engine().loadSceneNow(0, &error);
  }
  if (!ok) {
    std::fprintf(stderr, "bench_render_frame: scene %s not opened: %s\n", g_scene.c_str(),
                 error.c_str());
    return nullptr;
  }
  host->runFrames(30);  // let things start moving
  return host;
}

void BM_RenderFrame(benchmark::State& state) {
  auto host = openScene();
  if (!host) {
    state.SkipWithError("scene not opened");
    return;
  }
  std::string error;
  salvo::WindowOptions wo;
  wo.width = 540;
  wo.height = 960;
  auto win = salvo::gl::Window::open(wo, true, &error);
  if (!win) {
    state.SkipWithError(error.c_str());
    return;
  }
  {
    salvo::gl::Renderer renderer(host->engine().contentDir(), win->gles());
    if (g_shadow >= 0) renderer.setShadowMapSize(g_shadow);
    salvo::gl::RenderTarget target;
    // As the window draws on this GL: multisampled only on a GPU.
    int samples = g_samples >= 0 ? g_samples : (win->software() ? 0 : 4);
    if (!target.create(540, 960, samples, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    salvo::gl::RenderOptions ro;
    ro.framebuffer = target.drawFbo();
    ro.realDt = 1.0f / 60;
    renderer.render(host->engine(), 540, 960, ro);  // meshes and glyphs built once
    glFinish();
    for (auto _ : state) {
      renderer.render(host->engine(), 540, 960, ro);
      glFinish();
    }
    state.counters["draws"] = renderer.stats().drawCalls;
    state.counters["objects"] = renderer.stats().objects;
    state.counters["triangles"] = static_cast<double>(renderer.stats().triangles);
    state.SetLabel(win->rendererName());
  }
}
BENCHMARK(BM_RenderFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_TickOnly(benchmark::State& state) {
  auto host = openScene();
  if (!host) {
    state.SkipWithError("scene not opened");
    return;
  }
  for (auto _ : state) host->engine().tick();
}
BENCHMARK(BM_TickOnly)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--scene=", 8) == 0) {
      g_scene = argv[i] + 8;
    } else if (std::strncmp(argv[i], "--samples=", 10) == 0) {
      g_samples = std::atoi(argv[i] + 10);
    } else if (std::strncmp(argv[i], "--shadow=", 9) == 0) {
      g_shadow = std::atoi(argv[i] + 9);
    } else {
      std::fprintf(stderr, "bench_render_frame: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
