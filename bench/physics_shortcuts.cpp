// What the physics world's shortcuts save over Bullet's own step, on the game's own scenes: a
// level played by the bot (its timeline, replayed), once with the shortcuts and once with
// Bullet's own code in their place, the two alternated over several rounds. One replay each
// way is first checked frame by frame against the recorded play (PhysicsTrace), so a figure
// never comes from a run that went otherwise; the timed replays carry no trace.
//
//   bench_physics_shortcuts [--levels 5,50,100] [--rounds 7]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/wiring/game_host.h"
#include "flow/pref_keys.h"
#include "flow/shared_flags.h"
#include "platform/core/temp_dir.h"
#include "platform/physics/physics.h"
#include "platform/physics/physics_trace.h"
#include "tools/autoplay/autoplay.h"

namespace {

using namespace salvo;

struct Play {
  nlohmann::json timeline;
  long frames = 0;
  PhysicsTrace::Frames trace;
};

std::unique_ptr<GameHost> host(const TempDir& dir) {
  resetSharedFlags();
  HostOptions o;
  o.dataDir = dir.path() + "/data";
  o.recordOnlyAnalytics = true;
  o.logToFile = false;
  return std::make_unique<GameHost>(o);
}

// The bot completes the level; its timeline and Bullet's state per frame are kept.
bool record(int index, Play& out) {
  TempDir dir;
  auto h = host(dir);
  PhysicsWorld& world = *h->engine().system<PhysicsWorld>();
  PhysicsTrace& trace = *h->engine().addSystem(std::make_unique<PhysicsTrace>(world));
  autoplay::Bot bot(*h);
  std::string why;
  if (!bot.open(index, &why)) {
    std::fprintf(stderr, "level %d: %s\n", index + 1, why.c_str());
    return false;
  }
  autoplay::Result r = bot.complete();
  if (!r.ok) {
    std::fprintf(stderr, "level %d: %s\n", index + 1, r.why.c_str());
    return false;
  }
  out.timeline = bot.timeline();
  out.frames = h->engine().frameCount();
  out.trace = std::move(trace.kept());
  return true;
}

// Seconds for the frames of one replay (boot and the first level's opening left out); with
// `check`, -1 when its physics part from the recorded play's.
double replay(int index, const Play& play, unsigned shortcuts, bool check) {
  TempDir dir;
  auto h = host(dir);
  PhysicsWorld& world = *h->engine().system<PhysicsWorld>();
  world.setShortcuts(shortcuts);
  world.setPreconditionChecks(check);
  PhysicsTrace* trace =
      check ? h->engine().addSystem(std::make_unique<PhysicsTrace>(world, &play.trace)) : nullptr;
  h->engine().setScreenSize({540, 960});
  h->prefs().setInt(prefkeys::kLastLevel, index);
  h->prefs().save();
  if (!h->boot()) return -1;
  for (const auto& s : play.timeline)
    for (auto it = s.begin(); it != s.end(); ++it)
      if (it.key() != "frame") h->script().add({s["frame"].get<long>(), it.key(), it.value()});
  h->runFrames(2);
  auto t0 = std::chrono::steady_clock::now();
  h->runFrames(play.frames - 2);
  auto t1 = std::chrono::steady_clock::now();
  if (trace && (!trace->difference().empty() || trace->frames() != play.frames)) {
    std::fprintf(stderr, "level %d, shortcuts %u: %s\n", index + 1, shortcuts,
                 trace->difference().empty() ? "fewer frames" : trace->difference().c_str());
    return -1;
  }
  return std::chrono::duration<double>(t1 - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> levels = {5, 50, 100};
  int rounds = 7;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--levels" && i + 1 < argc) {
      levels.clear();
      std::stringstream list(argv[++i]);
      for (std::string n; std::getline(list, n, ',');) levels.push_back(std::atoi(n.c_str()));
    } else if (a == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: bench_physics_shortcuts [--levels 5,50,100] [--rounds 7]\n");
      return 2;
    }
  }
  std::printf("level frames  shortcuts us/frame  Bullet's own us/frame  own / shortcuts\n");
  for (int level : levels) {
    Play play;
    if (level < 1 || !record(level - 1, play)) return 1;
    if (replay(level - 1, play, PhysicsWorld::kAllShortcuts, true) < 0 ||
        replay(level - 1, play, 0, true) < 0)
      return 1;
    std::vector<double> with, without;
    for (int r = 0; r < rounds; ++r) {
      with.push_back(replay(level - 1, play, PhysicsWorld::kAllShortcuts, false));
      without.push_back(replay(level - 1, play, 0, false));
    }
    double frames = static_cast<double>(play.frames - 2);
    double w = median(with) / frames * 1e6, o = median(without) / frames * 1e6;
    std::printf("%5d %6ld  %18.1f  %21.1f  %15.3f\n", level, play.frames, w, o, o / w);
  }
  return 0;
}
