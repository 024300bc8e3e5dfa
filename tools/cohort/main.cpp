// salvo-cohort: simulated players on the real game, their analytics sent like a player's
// (events file, outbox, uploader to the setting "analytics_url").
//
//   SALVO_SETTING_ANALYTICS_URL=http://127.0.0.1:8787/events salvo-cohort --players 50
//       --first 0 --seed 7 --work-dir DIR
//
// Each player starts at level 1 on a fresh install and plays until ten failures in a row. A
// player is the autoplay bot with timing noise: every timed press is off by a normal error whose
// spread is the player's own (some are steady, some are not), now and then a press is badly
// off (a lapse), and the player waits a moment before pressing restart or the next-level
// button. The game sees only presses.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "app/wiring/game_host.h"
#include "tools/autoplay/autoplay.h"

namespace {

namespace fs = std::filesystem;
using namespace salvo;

const char* kUsage =
    "usage: salvo-cohort --players N --work-dir DIR [--first K] [--seed S]\n"
    "  --players N     players to simulate, one after another\n"
    "  --first K       number of the first player (ids and seeds follow from it)\n"
    "  --seed S        base seed; player K plays with seed S + K\n"
    "  --work-dir DIR  data directories and the shared outbox\n"
    "  --max-attempts  give up a player after this many attempts (default 400)\n";

enum class Outcome { kFinished, kFailed, kStuck };

struct Player {
  std::mt19937 rng;
  double sigma;  // frames of timing error
  double lapse;  // chance that a press is off by up to half a second
  std::normal_distribution<double> err{0, 1};
  int pause(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
};

// One attempt at the open level, shot by shot like Bot::complete with a noisy finger.
Outcome attempt(autoplay::Bot& bot, Player& p) {
  size_t failsBefore = bot.count("LEVELFAILED");
  for (int shots = 0; shots < 60; ++shots) {
    if (!bot.runUntil([] { return CannonScriptFlags::check5; }, 900)) return Outcome::kStuck;
    GameObject* piece = bot.nextPiece();
    long at = bot.frame() + p.pause(3, 20);
    if (piece && autoplay::Bot::turns(piece)) {
      std::optional<long> when = bot.hitFrame(piece);
      if (!when) return Outcome::kStuck;
      double off = p.err(p.rng) * p.sigma;
      if (std::uniform_real_distribution<double>(0, 1)(p.rng) < p.lapse) off = p.pause(-30, 30);
      at = *when + std::lround(off);
    }
    bot.fireAt(at);
    if (!bot.runUntil([&] { return bot.balls().empty(); }, 900)) return Outcome::kStuck;
    if (bot.nextLevelButton()) return Outcome::kFinished;
    // A ball that broke nothing comes back and fails the attempt when it reaches the cannon.
    if (bot.runUntil([&] { return bot.count("LEVELFAILED") > failsBefore; }, 240))
      return Outcome::kFailed;
    if (!CannonScriptFlags::check5 && !bot.nextPiece())
      return bot.runUntil([&] { return bot.nextLevelButton() != nullptr; }, 60 * 20)
                 ? Outcome::kFinished
                 : Outcome::kStuck;
  }
  return Outcome::kStuck;
}

// Presses a UI button after a human pause and lets the scene switch.
void click(GameHost& host, autoplay::Bot& bot, Player& p, const char* path) {
  long at = bot.frame() + p.pause(30, 120);
  host.script().add({at, "click", path});
  host.runFrames(at + 5 - bot.frame());
}

struct Tally {
  int levels = 0, attempts = 0, stuck = 0;
  long events = 0, undelivered = 0;
};

Tally play(const fs::path& data, const fs::path& outbox, unsigned seed, int maxAttempts) {
  Player p{std::mt19937(seed), 0, 0};
  // Timing spread across players: log-normal around 7 frames (a 60 Hz frame is 17 ms, so
  // about 120 ms), from steady to shaky hands; lapses between 1 and 5 in a hundred presses.
  p.sigma = std::exp(std::normal_distribution<double>(std::log(7.0), 0.45)(p.rng));
  p.lapse = std::uniform_real_distribution<double>(0.01, 0.05)(p.rng);
  HostOptions o;
  o.dataDir = data.string();
  o.logToFile = false;
  o.upload.outboxFile = outbox.string();
  resetSharedFlags();
  Tally t;
  {
    GameHost host(o);
    autoplay::Bot bot(host);
    if (!bot.open(0)) {
      ++t.stuck;
      return t;
    }
    int inRow = 0;
    // All 100 levels done is the end of the game for this cohort.
    while (inRow < 10 && t.attempts < maxAttempts && t.levels < 100) {
      ++t.attempts;
      Outcome out = attempt(bot, p);
      if (out == Outcome::kStuck) {
        ++t.stuck;
        break;
      }
      if (out == Outcome::kFinished) {
        inRow = 0;
        ++t.levels;
        int from = host.engine().activeSceneIndex();
        click(host, bot, p, "Canvas/NextLevelButton");
        if (!bot.runUntil([&] { return host.engine().activeSceneIndex() != from; }, 120)) {
          ++t.stuck;
          break;
        }
      } else {
        ++inRow;
        if (inRow < 10) click(host, bot, p, "Canvas/Panel/Restart");
      }
      host.runFrames(p.pause(10, 40));
    }
    t.events = static_cast<long>(host.events().size());
    if (auto* j = dynamic_cast<JsonlAnalytics*>(&host.analytics())) {
      j->waitUploaded(60);
      t.undelivered = j->upload().pending;
    }
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  int players = -1, first = 0, maxAttempts = 400;
  unsigned seed = 1;
  std::string work;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    std::string v = argv[++i];
    try {
      if (a == "--players")
        players = std::stoi(v);
      else if (a == "--first")
        first = std::stoi(v);
      else if (a == "--seed")
        seed = static_cast<unsigned>(std::stoul(v));
      else if (a == "--max-attempts")
        maxAttempts = std::stoi(v);
      else if (a == "--work-dir")
        work = v;
      else
        throw std::invalid_argument(a);
    } catch (const std::exception&) {
      std::fprintf(stderr, "salvo-cohort: bad option %s %s\n%s", a.c_str(), v.c_str(), kUsage);
      return 2;
    }
  }
  if (players < 0 || work.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  fs::create_directories(work);
  fs::path outbox = fs::path(work) / "outbox.db";
  for (int k = first; k < first + players; ++k) {
    fs::path data = fs::path(work) / ("player-" + std::to_string(k));
    fs::remove_all(data);
    Tally t = play(data, outbox, seed + static_cast<unsigned>(k), maxAttempts);
    std::printf("player %d: %d levels in %d attempts, %ld events, %ld undelivered%s\n", k, t.levels,
                t.attempts, t.events, t.undelivered, t.stuck ? " (the bot got stuck)" : "");
    std::fflush(stdout);
    fs::remove_all(data);
  }
  return 0;
}
