// salvo-autoplay: plays one level with the bot and writes the input timeline it used, so the
// run can be replayed, watched or screenshotted with `salvo --headless --script`.
//
//   salvo-autoplay --level 7 [--fail] --script OUT.json --replay-dir DIR
//   salvo --headless --data-dir DIR --script OUT.json --frames N --screenshot shot.png
//
// With --human it plays as a person would instead (see playHuman) and prints how many
// attempts the level took: tools/difficulty.py builds the difficulty table from it.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "app/wiring/command_line.h"
#include "app/wiring/game_host.h"
#include "flow/pref_keys.h"
#include "platform/core/temp_dir.h"
#include "tools/autoplay/autoplay.h"

namespace {

const char* kUsage =
    "usage: salvo-autoplay --level N [--fail] --script OUT.json [--replay-dir DIR]\n"
    "       salvo-autoplay --human --seed S --level N [--attempts K] [--runs R]\n"
    "  --level N         build index 0..99 to play\n"
    "  --fail            fail the level instead of completing it\n"
    "  --script FILE     write the input timeline (JSON array of steps) here\n"
    "  --replay-dir DIR  make DIR a data directory whose next boot opens the same level\n"
    "  --human           play with human timing (60 ms spread, 180 ms reaction) and print\n"
    "                    {\"level\": N, \"attempts\": A, \"completed\": true|false}\n"
    "  --seed S          the human's random seed (a whole number)\n"
    "  --attempts K      give up after K attempts (default 50)\n"
    "  --runs R          play seeds S to S+R-1, one line each (default 1)\n"
    "       salvo-autoplay --model skilled|casual|first-tap --seed S --level N --attempts K\n"
    "  --model M         play K attempts of a player model and print one line:\n"
    "                    {\"level\": N, \"model\": M, \"attempts\": K, \"cleared\": C,\n"
    "                     \"window\": narrowest press window in frames,\n"
    "                     \"shots\": {\"constant\"|\"quick\"|\"drift\": [fired, missed]}}\n"
    "  --help            print this and exit\n";

int playHuman(int level, long seed, long attempts, long runs) {
  salvo::TempDir data;
  auto open = [&] {
    salvo::HostOptions o;
    o.dataDir = data.path();  // one store for every attempt, as a restarting player has
    o.recordOnlyAnalytics = true;
    o.logToFile = false;
    return std::make_unique<salvo::GameHost>(o);
  };
  for (long k = 0; k < runs; ++k) {
    salvo::autoplay::HumanResult r = salvo::autoplay::playHuman(
        open, level, static_cast<uint64_t>(seed + k), static_cast<int>(attempts));
    if (!r.why.empty()) {
      std::fprintf(stderr, "salvo-autoplay: level index %d not playable: %s\n", level,
                   r.why.c_str());
      return 1;
    }
    std::printf("{\"level\": %d, \"attempts\": %d, \"completed\": %s}\n", level, r.attempts,
                r.completed ? "true" : "false");
    std::fflush(stdout);
  }
  return 0;
}

int playModel(int level, const std::string& model, long seed, long attempts) {
  salvo::TempDir data;
  auto open = [&] {
    salvo::HostOptions o;
    o.dataDir = data.path();
    o.recordOnlyAnalytics = true;
    o.logToFile = false;
    return std::make_unique<salvo::GameHost>(o);
  };
  salvo::autoplay::ModelResult r = salvo::autoplay::playModel(
      open, level, model, static_cast<uint64_t>(seed), static_cast<int>(attempts));
  if (!r.why.empty()) {
    std::fprintf(stderr, "salvo-autoplay: level index %d not playable by %s: %s\n", level,
                 model.c_str(), r.why.c_str());
    return 1;
  }
  std::printf(
      "{\"level\": %d, \"model\": \"%s\", \"attempts\": %d, \"cleared\": %d, "
      "\"window\": %d, \"shots\": {",
      level, model.c_str(), r.attempts, r.cleared, r.narrowestWindow);
  for (int k = 0; k < salvo::autoplay::kGateKinds; ++k)
    std::printf("%s\"%s\": [%ld, %ld]", k ? ", " : "", salvo::autoplay::kGateKindNames[k],
                r.tally.shots[k], r.tally.missed[k]);
  std::printf("}}\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int level = -1;
  bool failIt = false, human = false;
  long seed = -1, attempts = 50, runs = 1;
  std::string out, replayDir, model;
  for (int i = 1; i < argc; ++i) {
    // "--name=value" or "--name value".
    const salvo::cli::Option option = salvo::cli::splitOption(argv[i]);
    const std::string& a = option.name;
    bool taken = false;
    auto refuse = [&](const std::string& what) {
      std::fprintf(stderr, "salvo-autoplay: %s\n%s", what.c_str(), kUsage);
      std::exit(2);
    };
    auto next = [&]() -> std::string {
      taken = true;
      if (option.value) return *option.value;
      if (i + 1 >= argc) refuse(a + " needs a value");
      return argv[++i];
    };
    // A whole number of 0 or more, all of the value.
    auto number = [&](const std::string& v) -> long {
      auto n = salvo::cli::wholeNumber<long>(v);
      if (!n || *n < 0) refuse(salvo::cli::refusal(a, "a whole number of 0 or more", v));
      return *n;
    };
    if (a == "--level") {
      std::string v = next();
      auto n = salvo::cli::wholeNumber<int>(v);
      if (!n || *n < 0 || *n > 99) refuse(salvo::cli::refusal(a, "a build index from 0 to 99", v));
      level = *n;
    } else if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--human") {
      human = true;
    } else if (a == "--model") {
      model = next();
    } else if (a == "--seed") {
      seed = number(next());
    } else if (a == "--attempts") {
      attempts = number(next());
    } else if (a == "--runs") {
      runs = number(next());
    } else if (a == "--fail") {
      failIt = true;
    } else if (a == "--script") {
      out = next();
    } else if (a == "--replay-dir") {
      replayDir = next();
    } else {
      refuse("unknown option " + a);
    }
    if (option.value && !taken) refuse(a + " takes no value");
  }
  if (!model.empty()) {
    if (model != "skilled" && model != "casual" && model != "first-tap") {
      std::fprintf(stderr, "salvo-autoplay: unknown model %s\n%s", model.c_str(), kUsage);
      return 2;
    }
    if (level < 0 || level > 99 || seed < 0 || attempts < 1 || attempts > 100000) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    return playModel(level, model, seed, attempts);
  }
  if (human) {
    if (level < 0 || level > 99 || seed < 0 || attempts < 1 || attempts > 100000 || runs < 1) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    return playHuman(level, seed, attempts, runs);
  }
  if (level < 0 || level > 99 || out.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  salvo::TempDir data;
  salvo::HostOptions o;
  o.dataDir = data.path();
  o.recordOnlyAnalytics = true;
  o.logToFile = false;
  salvo::GameHost host(o);
  salvo::autoplay::Bot bot(host);
  std::string why;
  if (!bot.open(level, &why)) {
    std::fprintf(stderr, "salvo-autoplay: level index %d not opened: %s\n", level, why.c_str());
    return 1;
  }
  salvo::autoplay::Result r = failIt ? bot.fail() : bot.complete();
  if (!r.ok) {
    std::fprintf(stderr, "salvo-autoplay: level index %d not %s: %s\n", level,
                 failIt ? "failed" : "completed", r.why.c_str());
    return 1;
  }
  std::ofstream f(out);
  f << bot.timeline().dump(1) << "\n";
  if (!f) {
    std::fprintf(stderr, "salvo-autoplay: cannot write %s\n", out.c_str());
    return 1;
  }
  if (!replayDir.empty()) {
    auto prefs = salvo::openSqlitePrefs(replayDir);
    prefs->setInt(salvo::prefkeys::kLastLevel, level);
    if (!prefs->save()) return 1;
  }
  std::printf("level index %d %s in %d shots, %ld frames (longest chain %d)\n", level,
              failIt ? "failed" : "completed", r.shots, r.frames, r.longestChain);
  return 0;
}
