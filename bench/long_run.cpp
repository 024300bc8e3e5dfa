// Resident size over a long run in one process: the bot completes level after level (after
// level 100 the game goes on with level 1) on the game host as the game wires it (events file,
// outbox, uploader to a collector on 127.0.0.1), and the resident size is printed every
// hundred levels. What the game keeps per event or per level shows as a steady rise.
//
//   bench_long_run [--levels N] [--no-upload]   (default 1000 levels, uploading)
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#define SALVO_TOOLS_DIR SALVO_CONTENT_DIR "/../tools"
#include "app/wiring/game_host.h"
#include "platform/core/temp_dir.h"
#include "tools/collector_process.h"
#include "tools/autoplay/autoplay.h"

namespace {

using namespace salvo;

// Kilobytes of VmRSS or VmHWM from /proc/self/status.
long statusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  size_t n = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
      return std::atol(line.c_str() + n + 1);
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  long levels = 1000;
  bool upload = true;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--levels" && i + 1 < argc)
      levels = std::atol(argv[++i]);
    else if (a == "--no-upload")
      upload = false;
    else
      levels = 0;
  }
  if (levels < 1) {
    std::fputs("usage: bench_long_run [--levels N] [--no-upload]\n", stderr);
    return 2;
  }
  TempDir dir;
  setenv("SALVO_SETTING_ANALYTICS_KEY", testing::kTestKey.c_str(), 1);
  testing::Collector collector(dir.path());
  collector.start({"--quiet"});
  HostOptions o;
  o.dataDir = dir / "data";
  o.logToFile = false;
  if (upload) o.upload.url = collector.url();
  GameHost host(o);
  autoplay::Bot bot(host);
  std::string why;
  if (!bot.open(0, &why)) {
    std::fprintf(stderr, "bench_long_run: %s\n", why.c_str());
    return 1;
  }
  std::printf("levels,rss_kb,anon_kb,file_kb,heap_in_use_kb,events\n");
  std::printf("0,%ld,%ld,%ld,%zu,0\n", statusKb("VmRSS"), statusKb("RssAnon"), statusKb("RssFile"),
              mallinfo2().uordblks / 1024);
  for (long done = 1; done <= levels; ++done) {
    // A bot a level: the bot's own timeline of presses is not what is measured.
    autoplay::Bot player(host);
    autoplay::Result r = player.complete();
    int from = host.engine().activeSceneIndex();
    if (!r.ok) {
      std::fprintf(stderr, "bench_long_run: level %d after %ld levels: %s\n", from + 1, done - 1,
                   r.why.c_str());
      return 1;
    }
    host.script().add({bot.frame() + 2, "click", "Canvas/NextLevelButton"});
    if (!bot.runUntil([&] { return host.engine().activeSceneIndex() != from; }, 240)) {
      std::fprintf(stderr, "bench_long_run: the level after %d never opened\n", from + 1);
      return 1;
    }
    bot.runFrames(3);
    if (done % 100 == 0) {
      std::printf("%ld,%ld,%ld,%ld,%zu,%ld\n", done, statusKb("VmRSS"), statusKb("RssAnon"),
                  statusKb("RssFile"), mallinfo2().uordblks / 1024, host.eventsSent());
      std::fflush(stdout);
    }
  }
  return 0;
}
