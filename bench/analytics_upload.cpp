// The game's tick with analytics upload off, uploading to a collector that answers, and
// uploading to one that never answers (it listens, takes the connection and says nothing). The
// game holds fire on level 1 and sends four extra events a tick, far more than play does, so
// the outbox and the sender are busy the whole time. Per-tick mean, 99th percentile and worst
// are reported; the three should match, since the game thread only queues events.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#define SALVO_TOOLS_DIR SALVO_CONTENT_DIR "/../tools"
#include "app/wiring/game_host.h"
#include "platform/core/temp_dir.h"
#include "tools/collector_process.h"

namespace {

using namespace salvo;

enum Mode { kOff, kAnswering, kSilent };

// A listening socket that never accepts: connects succeed, requests get no answer.
struct SilentServer {
  SilentServer() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 64);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
  }
  ~SilentServer() { close(fd); }
  int fd = -1, port = 0;
};

void BM_GameTick(benchmark::State& state) {
  Mode mode = static_cast<Mode>(state.range(0));
  TempDir dir;
  setenv("SALVO_SETTING_ANALYTICS_KEY", testing::kTestKey.c_str(), 1);
  testing::Collector collector(dir.path());
  SilentServer silent;
  HostOptions o;
  o.dataDir = dir / "data";
  o.logToFile = false;
  if (mode == kAnswering) {
    collector.start({"--quiet"});
    o.upload.url = collector.url();
  } else if (mode == kSilent) {
    o.upload.url = "http://127.0.0.1:" + std::to_string(silent.port) + "/events";
  }
  GameHost host(o);
  host.script().add({10, "hold", true});
  if (!host.boot()) {
    state.SkipWithError("the game did not boot");
    return;
  }
  AnalyticsService& analytics = host.analytics();
  std::vector<double> ticks;
  ticks.reserve(1 << 16);
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    host.runFrames(1);
    for (int i = 0; i < 4; ++i)
      analytics.send("STARTLEVEL",
                     AnalyticsProps().add("level_number", 1).add("attempt_number", i));
    ticks.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ticks.begin(), ticks.end());
  state.counters["p99_us"] = ticks[ticks.size() * 99 / 100];
  state.counters["max_us"] = ticks.back();
  if (auto* j = dynamic_cast<JsonlAnalytics*>(&analytics)) {
    UploadStatus u = j->upload();
    state.counters["delivered"] = static_cast<double>(u.delivered);
    state.counters["requests"] = static_cast<double>(u.requests);
  }
  state.SetLabel(mode == kOff         ? "upload off"
                 : mode == kAnswering ? "collector answers"
                                      : "collector never answers");
}
BENCHMARK(BM_GameTick)
    ->Arg(kOff)
    ->Arg(kAnswering)
    ->Arg(kSilent)
    ->Iterations(20000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
