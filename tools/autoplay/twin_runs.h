// A level played by the bot twice, each time as a fresh game: once with the physics world's
// shortcuts, once with Bullet's own code in place of some or all of them. Bullet's state is
// compared frame by frame (PhysicsTrace), then the game's state hash. The bot decides from the
// live scene, so the two plays can only part after their physics have.
#pragma once

#include <memory>
#include <string>

#include "app/wiring/game_host.h"
#include "flow/shared_flags.h"
#include "platform/core/temp_dir.h"
#include "platform/physics/physics.h"
#include "platform/physics/physics_trace.h"
#include "tools/autoplay/autoplay.h"

namespace salvo::autoplay {

enum class Outcome { kComplete, kFail };

struct TwinRuns {
  std::string why;         // why the bot could not play the level; "" when it could
  long frames = 0;         // frames of the first play, from the boot on
  std::string difference;  // the first difference between the two plays; "" when none
};

namespace detail {

struct TracedPlay {
  std::string why;
  PhysicsTrace::Frames frames;  // kept without a reference
  long played = 0;
  std::string difference;
  std::string stateHash;
};

inline TracedPlay tracedPlay(int levelIndex, Outcome outcome, unsigned shortcuts,
                             const PhysicsTrace::Frames* reference) {
  TracedPlay out;
  TempDir dir;
  resetSharedFlags();
  HostOptions o;
  o.dataDir = dir.path() + "/data";
  o.recordOnlyAnalytics = true;
  o.logToFile = false;
  GameHost host(o);
  PhysicsWorld& world = *host.engine().system<PhysicsWorld>();
  world.setShortcuts(shortcuts);
  world.setPreconditionChecks(true);
  PhysicsTrace& trace = *host.engine().addSystem(std::make_unique<PhysicsTrace>(world, reference));
  Bot bot(host);
  if (!bot.open(levelIndex, &out.why)) return out;
  Result r = outcome == Outcome::kComplete ? bot.complete() : bot.fail();
  if (!r.ok) out.why = r.why;
  out.frames = std::move(trace.kept());
  out.played = trace.frames();
  out.difference = trace.difference();
  out.stateHash = host.state()["state_hash"].get<std::string>();
  return out;
}

}  // namespace detail

// `without`: the shortcuts the second play leaves to Bullet (PhysicsWorld::Shortcut bits).
inline TwinRuns playTwice(int levelIndex, Outcome outcome,
                          unsigned without = PhysicsWorld::kAllShortcuts) {
  TwinRuns r;
  detail::TracedPlay first =
      detail::tracedPlay(levelIndex, outcome, PhysicsWorld::kAllShortcuts, nullptr);
  r.frames = static_cast<long>(first.frames.size());
  if (!first.why.empty()) {
    r.why = first.why;
    return r;
  }
  detail::TracedPlay second = detail::tracedPlay(
      levelIndex, outcome, PhysicsWorld::kAllShortcuts & ~without, &first.frames);
  if (!second.difference.empty())
    r.difference = second.difference;
  else if (!second.why.empty())
    r.difference = "the second play went otherwise: " + second.why;
  else if (second.played != r.frames)
    r.difference = "the second play took " + std::to_string(second.played) + " frames, not " +
                   std::to_string(r.frames);
  else if (second.stateHash != first.stateHash)
    r.difference = "the state hash differs: " + second.stateHash + ", not " + first.stateHash;
  return r;
}

}  // namespace salvo::autoplay
