// salvo-autoplay: plays one level with the bot and writes the input timeline it used, so the
// run can be replayed, watched or screenshotted with `salvo --headless --script`.
//
//   salvo-autoplay --level 7 [--fail] --script OUT.json --replay-dir DIR
//   salvo --headless --data-dir DIR --script OUT.json --frames N --screenshot shot.png
#include <cstdio>
#include <fstream>
#include <string>

#include "app/wiring/game_host.h"
#include "flow/pref_keys.h"
#include "platform/core/temp_dir.h"
#include "tools/autoplay/autoplay.h"

namespace {

// Plays one level in a temporary data directory and writes the bot's recorded steps only if the
// run ended as asked. A replay directory then gets the level index under the same preference key
// Bot::open sets, so a later boot there starts where the steps expect. Bad options exit with 2, a
// failed run or write with 1.
const char* kUsage =
    "usage: salvo-autoplay --level N [--fail] --script OUT.json [--replay-dir DIR]\n"
    "  --level N         build index 0..99 to play\n"
    "  --fail            fail the level instead of completing it\n"
    "  --script FILE     write the input timeline (JSON array of steps) here\n"
    "  --replay-dir DIR  make DIR a data directory whose next boot opens the same level\n";

}  // namespace

int main(int argc, char** argv) {
  int level = -1;
  bool failIt = false;
  std::string out, replayDir;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "salvo-autoplay: %s needs a value\n%s", a.c_str(), kUsage);
        std::exit(2);
      }
      // Moves the loop's own index past the value: for "--level 7" at i = 1 it returns argv[2],
      // and the loop goes on at 3.
      return argv[++i];
    };
    if (a == "--level") {
      try {
        level = std::stoi(next());
      } catch (const std::exception&) {
        // Text that is no number, or one too big for int, ends in the range check below.
        level = -2;
      }
    } else if (a == "--fail") {
      failIt = true;
    } else if (a == "--script") {
      out = next();
    } else if (a == "--replay-dir") {
      replayDir = next();
    } else {
      std::fprintf(stderr, "salvo-autoplay: unknown option %s\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  if (level < 0 || level > 99 || out.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  // Declared before the host, so it is destroyed after it.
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
  // With --fail, ok means that the level was lost as planned.
  salvo::autoplay::Result r = failIt ? bot.fail() : bot.complete();
  if (!r.ok) {
    std::fprintf(stderr, "salvo-autoplay: level index %d not %s: %s\n", level,
                 failIt ? "failed" : "completed", r.why.c_str());
    return 1;
  }
  std::ofstream f(out);
  f << bot.timeline().dump(1) << "\n";
  // Writing to a stream that did not open leaves it failed, so this covers the open too.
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
