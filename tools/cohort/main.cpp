// salvo-cohort: simulated players on the real game, their analytics sent like a player's
// (events file, outbox, uploader to the setting "analytics_url").
//
//   SALVO_SETTING_ANALYTICS_URL=http://127.0.0.1:8787/events salvo-cohort --players 50
//       --first 0 --seed 7 --work-dir DIR
//
// Each player starts at level 1 on a fresh install and plays until ten failures in a row. A
// player is one of the autoplay player models (tools/autoplay/autoplay.h), skilled or casual:
// a watcher who reacts after a human delay and presses with a timing error that grows with the
// ball's lead, the casual one misjudging gates whose speed swings. Between attempts the player
// waits a moment before pressing restart or the next-level button. Some players look through
// the cannon chooser now and then; some like the shield (pressed at the start of an attempt
// while the stock lasts) and some watch a rewarded video to revive a failed attempt that had
// got somewhere; the scripted ad service has a video whenever asked. The game sees only
// presses and the ad service's events.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "app/wiring/command_line.h"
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
    "  --content-dir DIR  game content (default: the build's)\n"
    "  --max-attempts  give up a player after this many attempts (default 400)\n"
    "  --skilled F     share of skilled players, 0 to 1 (default 0.3; the rest are casual)\n";

enum class Outcome { kFinished, kFailed, kStuck };

struct Player {
  std::mt19937 rng;           // habits and pauses
  autoplay::HumanRng aim{0};  // the model's reactions and presses
  const autoplay::PlayerModel* model = &autoplay::kCasual;
  double shield = 0;  // chance of pressing the shield at an attempt's start, with stock
  double revive = 0;  // chance of watching a video to revive a failed attempt
  double browse = 0;  // chance of opening the cannon chooser at a level's start screen
  std::string why;    // what stopped the bot, when it got stuck
  double chance() { return std::uniform_real_distribution<double>(0, 1)(rng); }
  int pause(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
};

// The balls for the finish cube once every piece is broken: a press whenever the cannon is
// armed, after the model's reaction.
Outcome finish(autoplay::Bot& bot, Player& p) {
  for (int shots = 0; shots < 20; ++shots) {
    if (!bot.runUntil([&] { return CannonScriptFlags::check5 || bot.nextLevelButton(); }, 900))
      break;
    if (bot.nextLevelButton()) return Outcome::kFinished;
    double reaction = p.model->reactionMs * std::exp(p.model->reactionSpread * p.aim.gauss());
    bot.fireAt(bot.frame() + std::max(1L, autoplay::toFrames(reaction)));
    if (!bot.runUntil([&] { return bot.balls().empty(); }, 900)) break;
  }
  if (bot.runUntil([&] { return bot.nextLevelButton() != nullptr; }, 60 * 20))
    return Outcome::kFinished;
  p.why = "no next-level button";
  return Outcome::kStuck;
}

// One attempt at the open level by the player's model, played to its end: the next-level
// button, or the failure. A shot that broke nothing but was shielded plays on.
Outcome attempt(autoplay::Bot& bot, Player& p) {
  for (int tries = 0; tries < 60; ++tries) {
    long failsBefore = bot.count("LEVELFAILED");
    std::string why;
    autoplay::Attempt a = autoplay::watcherAttempt(bot, p.aim, *p.model, nullptr, &why);
    if (a == autoplay::Attempt::kBroken) {
      p.why = why;
      return Outcome::kStuck;
    }
    if (a == autoplay::Attempt::kCompleted) return finish(bot, p);
    // It comes back from the ring and fails the attempt when it reaches the cannon, unless a
    // shield broke the ring instead.
    if (bot.runUntil([&] { return static_cast<long>(bot.count("LEVELFAILED")) > failsBefore; },
                     300))
      return Outcome::kFailed;
    if (!bot.runUntil([&] { return bot.balls().empty(); }, 600)) {
      p.why = "a shielded ball never arrived";
      return Outcome::kStuck;
    }
  }
  p.why = "out of shots";
  return Outcome::kStuck;
}

// Now and then, on the start screen: the cannon chooser, a few stops to the right, and the
// design there if it is unlocked (else the chooser is closed again).
void maybeChooseCannon(GameHost& host, autoplay::Bot& bot, Player& p) {
  if (!host.engine().find("CannonType") || p.chance() >= p.browse) return;
  auto press = [&](const char* path, int lo, int hi) {
    long at = bot.frame() + p.pause(lo, hi);
    host.script().add({at, "click", path});
    host.runFrames(at + 2 - bot.frame());
  };
  press("Canvas/Menu/StartMenu/CannonType", 20, 60);
  for (int i = p.pause(0, 4); i > 0; --i) press("CanvasCannon/rightarrow", 40, 90);
  host.runFrames(60);  // the camera glides to its stop
  size_t before = bot.count("SELECTCANNON");
  press("CanvasCannon/ChooseButton", 20, 60);
  if (bot.count("SELECTCANNON") == before) press("CanvasCannon/CloseButton", 20, 60);
  host.runFrames(10);
}

// The shield button, while it shows and the stock lasts.
void maybeShield(GameHost& host, autoplay::Bot& bot, Player& p) {
  if (AdsScrFlags::nshield <= 0 || !host.engine().find("Shield") || p.chance() >= p.shield) return;
  long at = bot.frame() + p.pause(5, 30);
  host.script().add({at, "click", "Canvas/Shield"});
  host.runFrames(at + 2 - bot.frame());
}

// After a failure that had broken something: the revive button and a video, watched to its
// reward or (now and then) closed early. True when the attempt goes on where it stopped.
bool maybeRevive(GameHost& host, autoplay::Bot& bot, Player& p) {
  if (ScoreBarFlags::hit1 == 0 || p.chance() >= p.revive) return false;
  ObjectRef canvas = host.engine().find("Canvas");
  long at = bot.frame() + p.pause(30, 90);
  bool watched = p.chance() < 0.85;
  host.script().add({at, "click", "Canvas/Panel/Revive"});
  host.script().add({at + 10, "ad", "opened"});
  if (p.chance() < 0.05) host.script().add({at + 60, "ad", "clicked"});
  if (watched) host.script().add({at + 200, "ad", "rewarded"});
  host.script().add({at + 220, "ad", "closed"});
  if (!bot.runUntil([&] { return !alive(canvas); }, 400)) return false;
  host.runFrames(3);
  return watched;
}

// Presses a UI button after a human pause and lets the scene switch.
void click(GameHost& host, autoplay::Bot& bot, Player& p, const char* path) {
  long at = bot.frame() + p.pause(30, 120);
  host.script().add({at, "click", path});
  host.runFrames(at + 5 - bot.frame());
}

struct Tally {
  std::string why, model;
  int levels = 0, attempts = 0, stuck = 0;
  long events = 0, undelivered = 0;
};

Tally play(const fs::path& data, const fs::path& outbox, const std::string& content, unsigned seed,
           int maxAttempts, double skilled) {
  Player p;
  p.rng.seed(seed);
  p.aim = autoplay::HumanRng(seed * 0x9E3779B97F4A7C15ull + 1);
  if (p.chance() < skilled) p.model = &autoplay::kSkilled;
  // Half the players never touch the shield, a third never watch a video for a revive.
  if (p.chance() < 0.5) p.shield = std::uniform_real_distribution<double>(0.1, 0.8)(p.rng);
  if (p.chance() < 0.67) p.revive = std::uniform_real_distribution<double>(0.05, 0.5)(p.rng);
  p.browse = std::uniform_real_distribution<double>(0, 0.15)(p.rng);
  HostOptions o;
  o.dataDir = data.string();
  o.logToFile = false;
  o.upload.outboxFile = outbox.string();
  if (!content.empty()) o.contentDir = content;
  resetSharedFlags();
  Tally t;
  t.model = p.model->name;
  {
    GameHost host(o);
    autoplay::Bot bot(host);
    if (!bot.open(0, &t.why)) {
      ++t.stuck;
      return t;
    }
    host.script().add({bot.frame() + 1, "ad_available", true});
    int inRow = 0;
    // All 100 levels done is the end of the game for this cohort.
    while (inRow < 10 && t.attempts < maxAttempts && t.levels < 100) {
      ++t.attempts;
      maybeChooseCannon(host, bot, p);
      maybeShield(host, bot, p);
      Outcome out = attempt(bot, p);
      while (out == Outcome::kFailed && inRow < 9 && maybeRevive(host, bot, p)) {
        ++inRow;  // a revived failure is still a failure for the player's patience
        out = attempt(bot, p);
      }
      if (out == Outcome::kStuck) {
        ++t.stuck;
        t.why = p.why + " at level " + std::to_string(host.engine().activeSceneIndex() + 1);
        break;
      }
      if (out == Outcome::kFinished) {
        inRow = 0;
        ++t.levels;
        int from = host.engine().activeSceneIndex();
        click(host, bot, p, "Canvas/NextLevelButton");
        if (!bot.runUntil([&] { return host.engine().activeSceneIndex() != from; }, 120)) {
          ++t.stuck;
          t.why = "the next level never opened";
          break;
        }
      } else {
        ++inRow;
        // A video closed early has already restarted the level.
        if (inRow < 10 && host.engine().find("Panel")) click(host, bot, p, "Canvas/Panel/Restart");
      }
      host.runFrames(p.pause(10, 40));
    }
    t.events = host.eventsSent();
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
  double skilled = 0.3;
  std::string work, content;
  for (int i = 1; i < argc; ++i) {
    // "--name=value" or "--name value"; every option takes one.
    const cli::Option option = cli::splitOption(argv[i]);
    const std::string& a = option.name;
    auto refuse = [&](const std::string& what) {
      std::fprintf(stderr, "salvo-cohort: %s\n%s", what.c_str(), kUsage);
      std::exit(2);
    };
    if (!option.value && i + 1 >= argc) refuse(a + " needs a value");
    const std::string v = option.value ? *option.value : argv[++i];
    // All of the value, a whole number from `least` up.
    auto number = [&](auto least) {
      auto n = cli::wholeNumber<decltype(least)>(v);
      if (!n || *n < least)
        refuse(cli::refusal(a, "a whole number of " + std::to_string(least) + " or more", v));
      return *n;
    };
    if (a == "--players")
      players = number(0);
    else if (a == "--first")
      first = number(0);
    else if (a == "--seed")
      seed = number(0u);
    else if (a == "--max-attempts")
      maxAttempts = number(1);
    else if (a == "--skilled") {
      double f = -1;
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), f);
      if (ec != std::errc() || end != v.data() + v.size() || !(f >= 0 && f <= 1))
        refuse(cli::refusal(a, "a share from 0 to 1", v));
      skilled = f;
    } else if (a == "--work-dir")
      work = v;
    else if (a == "--content-dir")
      content = v;
    else
      refuse("unknown option " + a);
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
    Tally t = play(data, outbox, content, seed + static_cast<unsigned>(k), maxAttempts, skilled);
    std::printf("player %d (%s): %d levels in %d attempts, %ld events, %ld undelivered%s\n", k,
                t.model.c_str(), t.levels, t.attempts, t.events, t.undelivered,
                t.stuck ? (" (the bot got stuck: " + t.why + ")").c_str() : "");
    std::fflush(stdout);
    if (!std::getenv("SALVO_COHORT_KEEP")) fs::remove_all(data);
  }
  return 0;
}
