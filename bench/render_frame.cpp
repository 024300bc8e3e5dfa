// One frame of a level-like scene, drawn through the real renderer into an offscreen
// framebuffer (on this machine's GL, a CPU rasteriser when there is no GPU), at phone size
// (540 x 960) and at 1080 x 1920, next to an empty frame (clear and finish) of the same size as
// the floor, and the same scene's game tick without drawing.
//
//   bench_render_frame [--scene=FILE | --scene=N] [--shadow=TEXELS] [--samples=N]
//                      [--quality=high|low | --step=0..4] [--frames=N] [--size=WxH]
//                      [benchmark flags]
// FILE is a scene relative to the content folder (the renderer's own showcase is
// ../tests/render/showcase.json); N opens build index N of content/build.json (default 0, the
// first level). Scenes load through the game host, so game components and services are all
// there. --step=N draws with quality step N's shadows (the steps' own lower resolutions are
// left to --size), to stand beside a page that settled on that step.
//
// main() first prints a table: per size, the wall and process CPU milliseconds of a scene
// frame and of an empty frame, and the ratio of the two (median of alternating rounds). Mesa's
// llvmpipe takes its thread count from LP_NUM_THREADS; when that is unset the table is printed
// for 1 and for 2 threads, each from a child process. --frames=N draws N scene frames in a
// function of its own (measuredFrames, for `valgrind --tool=callgrind
// --toggle-collect='*measuredFrames*'`) and exits.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/wiring/game_host.h"
#include "platform/render/gl/renderer.h"
#include "platform/render/gl/window.h"

namespace {

namespace fs = std::filesystem;

std::string g_scene = "0";  // the first level of the build list
int g_shadow = -1;          // shadow map edge; -1 = the renderer's choice
int g_samples = -1;         // multisampling; -1 = as the window does on this GL
std::string g_quality;      // empty = the renderer's default
int g_step = -1;            // --step: a quality step; -1 = --quality's or the default
int g_w = 0, g_h = 0;       // --size: the table's one size (else phone and double size)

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
    // Boot opens the first level, which asks for the stored one on its first frame: let that
    // happen before opening the asked level, or the request would replace it.
    ok = host->boot();
    if (ok) host->runFrames(1);
    ok = ok && host->engine().loadSceneNow(std::stoi(g_scene), &error);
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

// A scene, a hidden window's context, a renderer and a target of one size.
struct Bench {
  std::unique_ptr<salvo::GameHost> host;
  std::unique_ptr<salvo::gl::Window> win;
  std::unique_ptr<salvo::gl::Renderer> renderer;
  salvo::gl::RenderTarget target;
  salvo::gl::RenderOptions ro;
  int w = 0, h = 0;
  std::string error;

  bool open(int width, int height) {
    w = width;
    h = height;
    host = openScene();
    if (!host) {
      error = "scene not opened";
      return false;
    }
    salvo::WindowOptions wo;
    wo.width = 540;
    wo.height = 960;
    win = salvo::gl::Window::open(wo, true, &error);
    if (!win) return false;
    renderer = std::make_unique<salvo::gl::Renderer>(host->engine().contentDir(), win->gles());
    if (!g_quality.empty()) {
      salvo::QualitySetting q;
      if (!salvo::parseQuality(g_quality, q) || q == salvo::QualitySetting::kAuto) {
        error = "--quality takes high or low";
        return false;
      }
      renderer->setQuality(salvo::qualityStep(q == salvo::QualitySetting::kLow ? salvo::kLowStep
                                                                               : salvo::kHighStep));
    }
    if (g_step >= 0) renderer->setQuality(salvo::qualityStep(g_step));
    if (g_shadow >= 0) renderer->setShadowMapSize(g_shadow);
    // As the window draws on this GL: multisampled only on a GPU.
    int samples = g_samples >= 0 ? g_samples : (win->software() ? 0 : 4);
    if (!target.create(w, h, samples, &error)) return false;
    // The canvas laid out for this size, as the window does for its drawable.
    host->engine().setScreenSize({static_cast<float>(w), static_cast<float>(h)});
    ro.framebuffer = target.drawFbo();
    ro.realDt = 1.0f / 60;
    frame();  // meshes and glyphs built once
    empty();
    return true;
  }
  void frame() {
    renderer->render(host->engine(), w, h, ro);
    glFinish();
  }
  // The floor: what any frame of this size costs before anything is drawn.
  void empty() {
    glBindFramebuffer(GL_FRAMEBUFFER, target.drawFbo());
    glViewport(0, 0, w, h);
    glDepthMask(GL_TRUE);
    glClearColor(0.07f, 0.08f, 0.11f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glFinish();
  }
};

void BM_RenderFrame(benchmark::State& state) {
  Bench b;
  if (!b.open(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)))) {
    state.SkipWithError(b.error.c_str());
    return;
  }
  for (auto _ : state) b.frame();
  const auto& st = b.renderer->stats();
  state.counters["draws"] = st.drawCalls;
  state.counters["objects"] = st.objects;
  state.counters["triangles"] = static_cast<double>(st.triangles);
  state.SetLabel(b.win->rendererName());
}
BENCHMARK(BM_RenderFrame)
    ->Args({540, 960})
    ->Args({1080, 1920})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->MinTime(2.0);

void BM_EmptyFrame(benchmark::State& state) {
  Bench b;
  if (!b.open(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)))) {
    state.SkipWithError(b.error.c_str());
    return;
  }
  for (auto _ : state) b.empty();
}
BENCHMARK(BM_EmptyFrame)
    ->Args({540, 960})
    ->Args({1080, 1920})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

void BM_TickOnly(benchmark::State& state) {
  auto host = openScene();
  if (!host) {
    state.SkipWithError("scene not opened");
    return;
  }
  for (auto _ : state) host->engine().tick();
}
BENCHMARK(BM_TickOnly)->Unit(benchmark::kMicrosecond)->UseRealTime();

double wallNow() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
// Every thread of the process, llvmpipe's rasteriser threads included.
double cpuNow() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Cost {
  double wall = 0, cpu = 0;  // seconds per frame
};

template <class F>
Cost perFrame(F&& f, int frames) {
  double w0 = wallNow(), c0 = cpuNow();
  for (int i = 0; i < frames; ++i) f();
  return {(wallNow() - w0) / frames, (cpuNow() - c0) / frames};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The table for this process's LP_NUM_THREADS.
int printTable() {
  const char* threads = std::getenv("LP_NUM_THREADS");
  std::string quality = g_quality.empty() ? "" : ", quality " + g_quality;
  if (g_step >= 0) quality = ", quality step " + std::to_string(g_step);
  std::printf("render frame, scene %s, LP_NUM_THREADS=%s%s (ms per frame, median of 7):\n",
              g_scene.c_str(), threads ? threads : "(unset)", quality.c_str());
  std::printf("  %-10s %9s %9s %9s %9s %11s %10s\n", "size", "frame", "frame cpu", "empty",
              "empty cpu", "frame/empty", "draws");
  std::vector<std::pair<int, int>> sizes{{540, 960}, {1080, 1920}};
  if (g_w > 0) sizes = {{g_w, g_h}};
  for (auto [w, h] : sizes) {
    Bench b;
    if (!b.open(w, h)) {
      std::fprintf(stderr, "bench_render_frame: %s\n", b.error.c_str());
      return 1;
    }
    int n = w > 600 ? 4 : 10;
    std::vector<double> fw, fc, ew, ec;
    for (int r = 0; r < 7; ++r) {
      Cost e = perFrame([&] { b.empty(); }, n);
      Cost f = perFrame([&] { b.frame(); }, n);
      fw.push_back(f.wall);
      fc.push_back(f.cpu);
      ew.push_back(e.wall);
      ec.push_back(e.cpu);
    }
    char size[32];
    std::snprintf(size, sizeof size, "%dx%d", w, h);
    std::printf("  %-10s %9.2f %9.2f %9.2f %9.2f %11.2f %10d\n", size, median(fw) * 1e3,
                median(fc) * 1e3, median(ew) * 1e3, median(ec) * 1e3, median(fw) / median(ew),
                b.renderer->stats().drawCalls);
  }
  std::fflush(stdout);
  return 0;
}

__attribute__((noinline)) void measuredFrames(Bench& b, int n) {
  for (int i = 0; i < n; ++i) b.frame();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  int frames = -1;
  bool tableOnly = false;
  std::vector<std::string> passOn;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--scene=", 8) == 0) {
      g_scene = argv[i] + 8;
    } else if (std::strncmp(argv[i], "--samples=", 10) == 0) {
      g_samples = std::atoi(argv[i] + 10);
    } else if (std::strncmp(argv[i], "--shadow=", 9) == 0) {
      g_shadow = std::atoi(argv[i] + 9);
    } else if (std::strncmp(argv[i], "--quality=", 10) == 0) {
      g_quality = argv[i] + 10;
    } else if (std::strncmp(argv[i], "--step=", 7) == 0) {
      char* end = nullptr;
      g_step = static_cast<int>(std::strtol(argv[i] + 7, &end, 10));
      if (end == argv[i] + 7 || *end || g_step < 0 || g_step > salvo::kLastStep) {
        std::fprintf(stderr, "bench_render_frame: --step takes 0 to %d\n", salvo::kLastStep);
        return 2;
      }
    } else if (std::strncmp(argv[i], "--frames=", 9) == 0) {
      frames = std::atoi(argv[i] + 9);
      continue;
    } else if (std::strncmp(argv[i], "--size=", 7) == 0) {
      if (std::sscanf(argv[i] + 7, "%dx%d", &g_w, &g_h) != 2 || g_w < 16 || g_h < 16 ||
          g_w > 8192 || g_h > 8192) {
        std::fprintf(stderr, "bench_render_frame: --size takes WxH, 16 to 8192 each\n");
        return 2;
      }
    } else if (std::strcmp(argv[i], "--table-only") == 0) {
      tableOnly = true;
      continue;
    } else {
      std::fprintf(stderr, "bench_render_frame: unknown argument %s\n", argv[i]);
      return 2;
    }
    passOn.push_back(argv[i]);
  }
  if (frames >= 0) {
    Bench b;
    if (!b.open(540, 960)) {
      std::fprintf(stderr, "bench_render_frame: %s\n", b.error.c_str());
      return 1;
    }
    measuredFrames(b, frames);
    return 0;
  }
  if (std::getenv("LP_NUM_THREADS")) {
    if (printTable() != 0) return 1;
  } else {
    std::fflush(stdout);
    for (const char* t : {"1", "2"}) {
      std::vector<std::string> args{argv[0], "--table-only"};
      args.insert(args.end(), passOn.begin(), passOn.end());
      std::vector<char*> cargs;
      for (auto& a : args) cargs.push_back(a.data());
      cargs.push_back(nullptr);
      pid_t pid = fork();
      if (pid == 0) {
        setenv("LP_NUM_THREADS", t, 1);
        execv("/proc/self/exe", cargs.data());
        _exit(127);
      }
      int status = 0;
      if (pid < 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 1;
    }
  }
  if (tableOnly) return 0;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
