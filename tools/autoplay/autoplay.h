// An in-process player for any level, on the real game (GameHost, scripted input, real
// physics). It reads the live scene: the armed piece, its block's angle about the hub, its
// rotator's speed and swing, the cannon's ball speed and the time scale; then it plans each
// press so the ball meets the block (to complete the level) or misses it (to fail it). Every
// step it scripts is kept, so a run can be replayed by `salvo --headless --script`.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/wiring/game_host.h"
#include "cannon/cannon_script.h"
#include "cannon/rotator.h"
#include "cannon/rotator_ac.h"
#include "cannon/rotator_ac1.h"
#include "cannon/rotator_swing.h"
#include "flow/pref_keys.h"
#include "flow/shared_flags.h"
#include "platform/core/engine.h"
#include "platform/ui/ui.h"

namespace salvo::autoplay {

struct Result {
  bool ok = false;
  std::string why;  // what went wrong, when not ok
  int shots = 0;
  int longestChain = 0;  // most pieces one ball broke
  long frames = 0;       // frames played
};

class Bot {
 public:
  explicit Bot(GameHost& host) : host_(host) {}

  Engine& engine() { return host_.engine(); }
  long frame() { return engine().frameCount(); }
  const nlohmann::json& timeline() const { return steps_; }

  // Opens a level as a returning player would: the stored progress points at it and the boot
  // step opens it. Then picks a spot to press that no "Settings" element covers.
  bool open(int levelIndex, std::string* why = nullptr) {
    engine().setScreenSize({540, 960});  // the headless runner's size
    host_.prefs().setInt(prefkeys::kLastLevel, levelIndex);
    host_.prefs().save();
    if (!host_.boot()) return fail(why, "the boot step failed");
    host_.runFrames(2);
    if (engine().activeSceneIndex() != levelIndex)
      return fail(why, "opened level index " + std::to_string(engine().activeSceneIndex()));
    return attach(why);
  }
  // Takes over the level already open, untouched since it opened (a game that has been running
  // is not booted again: its shared state would not start afresh).
  bool attach(std::string* why = nullptr) {
    engine().setScreenSize({540, 960});
    if (!engine().hasScene()) return fail(why, "no level is open");
    if (!choosePointer()) return fail(why, "no free spot to press");
    if (!cannon()) return fail(why, "the level has no cannon");
    return true;
  }

  // The level's pieces in breaking order.
  std::vector<GameObject*> pieces() {
    GameObject* t = engine().scene().findPath("Targets");
    return t ? t->children() : std::vector<GameObject*>{};
  }
  // The next unbroken piece: it shows and its trigger still stands.
  GameObject* nextPiece() {
    // A revive brings the level back with the pieces broken before hidden, triggers and all.
    for (GameObject* p : pieces())
      if (p->activeSelf() && p->findChild("Trigger")) return p;
    return nullptr;
  }
  static bool turns(const GameObject* piece) {
    return piece->get<Rotator>() || piece->get<RotatorAc>() || piece->get<RotatorAc1>();
  }

  CannonScript* cannon() {
    for (auto& o : engine().scene().objects())
      if (auto* c = o->get<CannonScript>()) return c;
    return nullptr;
  }

  // Plays the open level until its next-level button shows: one timed shot per piece (a ball
  // that chains more is welcome), then the balls for the finish cube.
  Result complete(int maxShots = 60) {
    Result r;
    long start = frame();
    for (; r.shots < maxShots; ++r.shots) {
      if (!runUntil([] { return CannonScriptFlags::check5; }, 600)) {
        r.why = "the cannon never re-armed";
        break;
      }
      GameObject* piece = nextPiece();
      long at = frame() + 1;
      if (piece && turns(piece)) {
        std::optional<long> when = hitFrame(piece);
        if (!when) {
          r.why = piece->name + " never lines up with the ball";
          break;
        }
        at = *when;
      }
      int before = ScoreBarFlags::hit1;
      fireAt(at);
      if (!runUntil([&] { return balls().empty(); }, 600)) {
        r.why = "a ball never arrived";
        break;
      }
      r.longestChain = std::max(r.longestChain, ScoreBarFlags::hit1 - before);
      if (piece && ScoreBarFlags::hit1 == before) {
        // It is on its way back from the ring: the level is lost.
        r.why = "shot " + std::to_string(r.shots + 1) + " at " + piece->name + " broke nothing";
        break;
      }
      if (count("LEVELFAILED")) {
        r.why = "shot " + std::to_string(r.shots + 1) + " at " +
                (piece ? piece->name : std::string("the cube")) + " failed the level";
        break;
      }
      if (nextLevelButton()) {
        r.ok = true;
        ++r.shots;
        break;
      }
      if (!CannonScriptFlags::check5 && !nextPiece()) {
        // The eighth arrival: the finishing sequence leads to the button.
        ++r.shots;
        r.ok = runUntil([&] { return nextLevelButton() != nullptr; }, 60 * 20);
        if (!r.ok) r.why = "the next-level button never showed";
        break;
      }
    }
    if (!r.ok && r.why.empty()) r.why = "out of shots";
    r.frames = frame() - start;
    return r;
  }

  // One shot into the gap, when the armed piece's block is farthest from the ball's line: the
  // ball breaks nothing, is thrown back from the ring and the level fails. A piece that stands
  // on the line (no gap to fire into) is broken first, and the gap sought at the next.
  Result fail() {
    Result r;
    long start = frame();
    GameObject* piece = nextPiece();
    std::vector<Aim> a;
    for (;;) {
      if (!runUntil([] { return CannonScriptFlags::check5; }, 600)) {
        r.why = "the cannon is not armed";
        break;
      }
      piece = nextPiece();
      if (!piece || !turns(piece)) {
        r.why = "the armed piece does not turn: no gap to fire into";
        break;
      }
      a = aims(piece, 360);
      float widest = 0;
      for (const Aim& x : a) widest = std::max(widest, x.miss);
      if (widest >= kHitAngle + 10) break;
      // When the piece after it is farthest from the line, so the ball breaks this one only.
      long at = frame() + 1;
      std::vector<GameObject*> all = pieces();
      auto me = std::find(all.begin(), all.end(), piece);
      if (me != all.end() && me + 1 != all.end() && turns(*(me + 1))) {
        float far = -1;
        for (const Aim& x : aims(*(me + 1), 360))
          if (x.miss > far) far = x.miss, at = x.frame;
      }
      int before = ScoreBarFlags::hit1;
      fireAt(at);
      ++r.shots;
      if (!runUntil([&] { return balls().empty(); }, 600) || ScoreBarFlags::hit1 == before) {
        r.why = piece->name + " stands on the line and the shot at it broke nothing";
        break;
      }
      if (r.shots > 20) {
        r.why = "no piece with a gap";
        break;
      }
    }
    if (r.why.empty()) {
      long at = -1;
      float worst = -1;
      for (const Aim& x : a)
        if (x.miss > worst) worst = x.miss, at = x.frame;
      int before = ScoreBarFlags::hit1;
      fireAt(at);
      bool thrown = false;
      bool failed = runUntil(
          [&] {
            if (!named("CannonBall(Clone)(Clone)").empty()) thrown = true;
            return count("LEVELFAILED") > 0;
          },
          600);
      r.shots += 1;
      if (ScoreBarFlags::hit1 != before)
        r.why = "the shot into the gap broke a piece";
      else if (!thrown)
        r.why = "the ball was not thrown back";
      else if (!failed)
        r.why = "no LEVELFAILED";
      else
        r.ok = true;
    }
    r.frames = frame() - start;
    return r;
  }

  // --- planning ---------------------------------------------------------------------------

  struct Aim {
    long frame = -1;
    float miss = 999;  // degrees between the block and the ball's line when the ball passes
  };

  // For a ball fired in each of the next `horizon` frames, how far the block misses it.
  std::vector<Aim> aims(GameObject* piece, int horizon) {
    std::vector<float> off = offsets(piece, horizon);
    std::vector<Aim> out;
    out.reserve(off.size());
    for (size_t k = 0; k < off.size(); ++k)
      out.push_back({frame() + static_cast<long>(k) + 1, std::fabs(off[k])});
    return out;
  }

  // For a ball fired in each of the next `horizon` frames (k = 1 .. horizon at index k - 1),
  // the signed angle from the ball's line to the block as the ball passes. `steady` predicts
  // the block as someone who assumes it keeps its present speed would.
  std::vector<float> offsets(GameObject* piece, int horizon, bool steady = false) {
    CannonScript* c = cannon();
    Vec3 hub = piece->transform.position();
    Vec3 from = ballStart(*c);
    float line = std::atan2(from.y - hub.y, from.x - hub.x) / kDeg2Rad;
    // The ball appears in the firing frame's step and moves in that frame's physics, while the
    // kinematic gate sweeps from its last angle to this frame's: fired in frame F it crosses
    // the gate at T frames of flight, when the block stands at its angle of frame F + T - 1.
    float t = flightFrames(piece);
    int whole = static_cast<int>(std::floor(t));
    float part = t - static_cast<float>(whole);
    std::vector<float> angles =
        steady ? predictSteady(piece, horizon + whole + 2) : predict(piece, horizon + whole + 2);
    std::vector<float> out;
    out.reserve(static_cast<size_t>(horizon));
    for (int k = 1; k <= horizon; ++k) {
      // Angle after the step of frame now + k + whole - 1, then the fraction towards the next.
      int i = k + whole - 2;  // angles[i] is the angle after the step of frame now + i + 1
      float a0 = i < 0 ? angleOf(piece) : angles[static_cast<size_t>(i)];
      float a1 = angles[static_cast<size_t>(i + 1)];
      out.push_back(wrap180(a0 + (a1 - a0) * part - line));
    }
    return out;
  }

  // Frames a ball flies from the cannon to the piece.
  float flightFrames(GameObject* piece) {
    CannonScript* c = cannon();
    float z = piece->findChild("Trigger")->transform.position().z;
    float perFrame = std::fabs(c->speed) * Engine::kTick * engine().timeScale();
    return (z - ballStart(*c).z) / perFrame;
  }

  // The firing moment, in fractional frames, whose ball meets the block dead on: the first
  // crossing of the line by the block within the horizon, as `offsets` predicts it.
  std::optional<double> meeting(GameObject* piece, int horizon = 1500, bool steady = false) {
    std::vector<float> off = offsets(piece, horizon, steady);
    for (size_t k = 0; k + 1 < off.size(); ++k) {
      float a = off[k], b = off[k + 1];
      if (std::fabs(a) > 90 || std::fabs(b) > 90) continue;  // the far side, not the line
      if (a == 0) return static_cast<double>(frame() + static_cast<long>(k) + 1);
      if ((a < 0) != (b < 0) && b != 0)
        return static_cast<double>(frame() + static_cast<long>(k) + 1) + a / (a - b);
    }
    return std::nullopt;
  }

  // The press windows of the level's gates from here on: for each gate, the fewest
  // consecutive frames whose ball meets its block, over the passes within the horizon (a
  // window cut by the horizon's ends does not count).
  int narrowestWindow(int horizon = 1200) {
    int narrowest = 1 << 30;
    for (GameObject* piece : pieces()) {
      if (!turns(piece)) continue;
      std::vector<float> off = offsets(piece, horizon);
      int run = 0;
      bool cut = true;  // the run began at the horizon's start
      for (float o : off) {
        if (std::fabs(o) < kHitAngle) {
          ++run;
        } else {
          if (run > 0 && !cut) narrowest = std::min(narrowest, run);
          run = 0;
          cut = false;
        }
      }
    }
    return narrowest == 1 << 30 ? 0 : narrowest;
  }

  // The first frame whose ball meets the block squarely: the closest frame of the first pass
  // that comes within a few degrees of the line.
  std::optional<long> hitFrame(GameObject* piece, int horizon = 1500) {
    std::vector<Aim> a = aims(piece, horizon);
    for (size_t k = 0; k + 1 < a.size(); ++k) {
      bool closest = (k == 0 || a[k].miss <= a[k - 1].miss) && a[k].miss <= a[k + 1].miss;
      if (closest && a[k].miss < kAimTolerance) return a[k].frame;
    }
    return std::nullopt;
  }

  // --- the scene --------------------------------------------------------------------------

  std::vector<GameObject*> named(const std::string& name) {
    std::vector<GameObject*> out;
    for (auto& o : engine().scene().objects())
      if (o->name == name) out.push_back(o.get());
    return out;
  }
  std::vector<GameObject*> balls() { return named("CannonBall(Clone)"); }
  GameObject* nextLevelButton() { return engine().find("NextLevelButton"); }
  size_t count(const std::string& event) { return static_cast<size_t>(host_.eventCount(event)); }

  template <class F>
  bool runUntil(F done, long limit) {
    for (long i = 0; i < limit && !done(); ++i) engine().tick();
    return done();
  }

  void runFrames(long n) { host_.runFrames(n); }

  // "Fire1" held for frame `at` only.
  void fireAt(long at) {
    if (at <= frame()) at = frame() + 1;
    step(at, "hold", true);
    step(at + 1, "hold", false);
    host_.runFrames(at + 1 - frame());
  }

 private:
  static constexpr float kAimTolerance = 8;  // degrees; the block is hit up to about 26 off

 public:
  // Degrees off the line within which the ball still meets the block (half its width and the
  // ball's radius seen from the hub, and the turn while the ball is inside the trigger):
  // measured on the game, see the press-window test.
  static constexpr float kHitAngle = 30;

 private:
  static bool fail(std::string* why, const std::string& text) {
    if (why) *why = text;
    return false;
  }

  static float wrap180(float deg) {
    deg = std::fmod(deg + 180.0f, 360.0f);
    if (deg < 0) deg += 360.0f;
    return deg - 180.0f;
  }

  void step(long at, const std::string& action, nlohmann::json value) {
    steps_.push_back({{"frame", at}, {action, value}});
    host_.script().add({at, action, std::move(value)});
  }

  bool choosePointer() {
    auto* ui = engine().system<UiSystem>();
    for (Vec2 p : {Vec2{270, 520}, Vec2{270, 700}, Vec2{150, 600}}) {
      auto hits = ui ? ui->raycast(p) : std::vector<GameObject*>{};
      if (hits.empty() || hits.front()->tag != "Settings") {
        step(frame() + 1, "pointer", nlohmann::json::array({p.x, p.y}));
        return true;
      }
    }
    return false;
  }

  // Where the cannon's ball appears, by design (see CannonScript::update).
  Vec3 ballStart(CannonScript& c) {
    Vec3 p = c.transform().position();
    const std::string& me = c.gameObject().name;
    if (me == "cannon3(Clone)") p.z = -30;
    if (me == "cannon5(Clone)") p.y = 2.3f;
    return p;
  }

  static float angleOf(GameObject* piece) {
    Vec3 hub = piece->transform.position();
    Vec3 block = piece->findChild("Trigger")->transform.position();
    return std::atan2(block.y - hub.y, block.x - hub.x) / kDeg2Rad;
  }

  // The block's angle after each of the next `frames` frame steps, turning as the piece's
  // rotator will (the swinging ones step their speed after each turn).
  static std::vector<float> predict(GameObject* piece, int frames) {
    float theta = angleOf(piece);
    std::vector<float> out;
    out.reserve(static_cast<size_t>(frames));
    if (auto* r = piece->get<Rotator>()) {
      for (int i = 1; i <= frames; ++i) out.push_back(theta + r->speed * static_cast<float>(i));
      return out;
    }
    float speed = 0, lo = 0, hi = 0, s = 0;
    bool rising = true;
    if (auto* a = piece->get<RotatorAc>()) {
      speed = a->speed, lo = a->min, hi = a->max, rising = a->check5, s = RotatorAc::kStep;
    } else if (auto* b = piece->get<RotatorAc1>()) {
      speed = b->speed, lo = b->min, hi = b->max, rising = b->check5, s = RotatorAc1::kStep;
    }
    for (int i = 1; i <= frames; ++i) {
      theta += speed;
      swingStep(speed, rising, lo, hi, s);
      out.push_back(theta);
    }
    return out;
  }

  // The block's angle after each of the next frames at the speed it turns at now.
  static std::vector<float> predictSteady(GameObject* piece, int frames) {
    float theta = angleOf(piece), speed = 0;
    if (auto* r = piece->get<Rotator>()) speed = r->speed;
    if (auto* a = piece->get<RotatorAc>()) speed = a->speed;
    if (auto* b = piece->get<RotatorAc1>()) speed = b->speed;
    std::vector<float> out;
    out.reserve(static_cast<size_t>(frames));
    for (int i = 1; i <= frames; ++i) out.push_back(theta + speed * static_cast<float>(i));
    return out;
  }

  GameHost& host_;
  nlohmann::json steps_ = nlohmann::json::array();
};

// --- the human player ----------------------------------------------------------------------
//
// Plays like a person on the phone: it waits until the cannon is armed again and the next
// piece shows as armed, reacts no sooner than a human can (kReactionMs), aims at the moment
// the bot would choose from the gate it sees turning, and lands its tap with a normally
// distributed error (kSigmaMs). A miss fails the attempt; the next attempt starts the level
// afresh, as the restart does. Everything random comes from one seeded generator whose
// sequence is fixed by the C++ standard, so a seed gives the same play on every machine.

struct HumanResult {
  int attempts = 0;  // used, up to the limit
  bool completed = false;
  std::string why;  // set when the game could not be played at all (a broken level)
};

class HumanRng {
 public:
  explicit HumanRng(uint64_t seed) : gen_(seed) {}
  // Standard normal, by Box-Muller on the generator's own 53-bit uniforms.
  double gauss() {
    if (spare_) {
      double v = *spare_;
      spare_.reset();
      return v;
    }
    double u1 = uniform(), u2 = uniform();
    while (u1 <= 0) u1 = uniform();
    double r = std::sqrt(-2.0 * std::log(u1)), a = 2.0 * 3.14159265358979323846 * u2;
    spare_ = r * std::sin(a);
    return r * std::cos(a);
  }

  // Uniform in [0, 1).
  double uniform() { return static_cast<double>(gen_() >> 11) * 0x1.0p-53; }

 private:
  std::mt19937_64 gen_;
  std::optional<double> spare_;
};

// How one attempt ended.
enum class Attempt { kCompleted, kFailed, kBroken };

constexpr double kSigmaMs = 60;
constexpr double kReactionMs = 180;

// One attempt on a freshly opened level. The outcome is known once the crate has broken (the
// finish cube takes every ball after it) or a shot broke nothing (it comes back and fails the
// level), so the attempt stops there unless `playOut` asks for the rest: the finishing balls
// up to the next-level button, or the throw back up to LEVELFAILED.
inline Attempt humanAttempt(Bot& bot, HumanRng& rng, bool playOut, std::string* why) {
  const long reaction = std::lround(kReactionMs / 1000.0 / Engine::kTick);
  const double sigma = kSigmaMs / 1000.0 / Engine::kTick;  // in frames
  auto broken = [&](const std::string& text) {
    if (why) *why = text;
    return Attempt::kBroken;
  };
  for (int shot = 0; shot < 60; ++shot) {
    // Scanning for the button costs a walk over the scene each frame: only while it can come.
    bool finishing = !bot.nextPiece();
    if (!bot.runUntil(
            [&] { return CannonScriptFlags::check5 || (finishing && bot.nextLevelButton()); },
            1200))
      return broken("the cannon never re-armed");
    if (finishing && bot.nextLevelButton()) return Attempt::kCompleted;
    GameObject* piece = bot.nextPiece();
    if (!piece) {
      if (!playOut) return Attempt::kCompleted;
      // The finish cube: nothing to aim at, a tap when armed.
      bot.runFrames(reaction);
      bot.fireAt(bot.frame() + 1);
      continue;
    }
    bot.runFrames(reaction);
    double at = static_cast<double>(bot.frame() + 1);
    if (Bot::turns(piece)) {
      std::optional<long> when = bot.hitFrame(piece);
      if (!when) return broken(piece->name + " never lines up with the ball");
      at = static_cast<double>(*when);
    }
    // The tap lands around the moment aimed at, never before the reaction allows.
    long press = std::lround(at + rng.gauss() * sigma);
    int before = ScoreBarFlags::hit1;
    bot.fireAt(std::max(press, bot.frame() + 1));
    // A ball that flew past the armed piece without breaking it breaks nothing else: the ring
    // throws it back and the level fails.
    ObjectRef ball = bot.cannon() ? bot.cannon()->newCannonball1 : ObjectRef();
    float past = piece->findChild("Trigger")->transform.position().z + 3;
    bot.runUntil(
        [&] {
          return ScoreBarFlags::hit1 != before || !alive(ball) ||
                 ball->transform.position().z > past;
        },
        600);
    if (ScoreBarFlags::hit1 == before) {
      if (playOut && !bot.runUntil([&] { return bot.count("LEVELFAILED") > 0; }, 900))
        return broken("a ball that broke nothing did not fail the level");
      return Attempt::kFailed;
    }
  }
  return broken("out of shots");
}

// Plays a level with human timing, attempt after attempt, until it is completed or
// `maxAttempts` are used. `openHost` gives a fresh game for each attempt.
inline HumanResult playHuman(const std::function<std::unique_ptr<GameHost>()>& openHost,
                             int levelIndex, uint64_t seed, int maxAttempts, bool playOut = false) {
  HumanResult r;
  // Seeds and levels mixed so neighbouring seeds and levels draw unrelated sequences.
  HumanRng rng(seed * 0x9E3779B97F4A7C15ull +
               static_cast<uint64_t>(levelIndex) * 0xBF58476D1CE4E5B9ull + 1);
  for (r.attempts = 1; r.attempts <= maxAttempts; ++r.attempts) {
    resetSharedFlags();
    std::unique_ptr<GameHost> host = openHost();
    Bot bot(*host);
    if (!bot.open(levelIndex, &r.why)) return r;
    Attempt a = humanAttempt(bot, rng, playOut, &r.why);
    if (a == Attempt::kBroken) return r;
    if (a == Attempt::kCompleted) {
      r.completed = true;
      return r;
    }
  }
  r.attempts = maxAttempts;
  return r;
}

// --- player models -------------------------------------------------------------------------
//
// People rather than the bot's perfect timing. A watcher waits until the cannon is armed
// again and the next piece is lit, reacts after a log-normal delay, aims at the next moment
// the ball would meet the lit piece and presses with a timing error that grows with the time
// the ball needs to reach the piece (a far piece must be led by longer). The casual watcher
// reads the gate's speed a moment before the press and takes it to stay: a gate whose speed
// swings fools it. The first tap is the newcomer's first press: one, at a random moment of
// the start screen. Each attempt is played by the real game on a fresh host.

struct PlayerModel {
  const char* name;
  double reactionMs;      // median of the log-normal reaction
  double reactionSpread;  // standard deviation of its logarithm
  double noiseMs;         // timing error of a press at no lead
  double noisePerLead;    // and its growth with the ball's lead time: sd = hypot(ms, share*lead)
  double readAheadMs;     // > 0: reads the speed this long before the press and extrapolates it
};

inline constexpr PlayerModel kSkilled{"skilled", 250, 0.25, 35, 0.05, 0};
inline constexpr PlayerModel kCasual{"casual", 250, 0.25, 50, 0.08, 150};

// Shots fired by a model at the lit piece, by the kind of turn it has, and how many missed.
enum GateKind { kConstant, kQuickSwing, kDrift, kGateKinds };
inline const char* const kGateKindNames[kGateKinds] = {"constant", "quick", "drift"};
inline GateKind gateKind(const GameObject* piece) {
  if (piece->get<RotatorAc>()) return kQuickSwing;
  if (piece->get<RotatorAc1>()) return kDrift;
  return kConstant;
}
struct ShotTally {
  long shots[kGateKinds] = {};
  long missed[kGateKinds] = {};
};

// Waits for the ball of the shot just fired at `piece` to break something or to pass it.
inline bool shotBroke(Bot& bot, GameObject* piece, int before) {
  ObjectRef ball = bot.cannon() ? bot.cannon()->newCannonball1 : ObjectRef();
  float past = piece->findChild("Trigger")->transform.position().z + 3;
  bot.runUntil(
      [&] {
        return ScoreBarFlags::hit1 != before || !alive(ball) || ball->transform.position().z > past;
      },
      600);
  return ScoreBarFlags::hit1 != before;
}

inline long toFrames(double ms) {
  return std::lround(ms / 1000.0 / Engine::kTick);
}

// One attempt of a watcher on a freshly opened level, up to the moment its outcome is known:
// the crate broken (the finish cube takes every ball after it), or a shot that broke nothing.
inline Attempt watcherAttempt(Bot& bot, HumanRng& rng, const PlayerModel& m, ShotTally* tally,
                              std::string* why) {
  const double msPerFrame = 1000.0 * Engine::kTick;
  const long readAhead = toFrames(m.readAheadMs);
  auto broken = [&](const std::string& text) {
    if (why) *why = text;
    return Attempt::kBroken;
  };
  for (int shot = 0; shot < 60; ++shot) {
    if (!bot.runUntil([] { return CannonScriptFlags::check5; }, 1200))
      return broken("the cannon never re-armed");
    GameObject* piece = bot.nextPiece();
    if (!piece) return Attempt::kCompleted;
    bot.runFrames(std::max(1L, toFrames(m.reactionMs * std::exp(m.reactionSpread * rng.gauss()))));
    double aim = static_cast<double>(bot.frame() + 1);
    if (Bot::turns(piece)) {
      std::optional<double> meet = bot.meeting(piece, 1500, readAhead > 0);
      // The casual watcher looks again shortly before its press and goes by what it sees then.
      while (meet && readAhead > 0 && *meet - static_cast<double>(bot.frame()) > readAhead) {
        bot.runFrames(
            std::max(1L, static_cast<long>(*meet - static_cast<double>(bot.frame())) - readAhead));
        meet = bot.meeting(piece, 1500, true);
      }
      if (!meet) return broken(piece->name + " never lines up with the ball");
      aim = *meet;
    }
    double leadMs = bot.flightFrames(piece) * msPerFrame;
    double sd = std::hypot(m.noiseMs, m.noisePerLead * leadMs) / msPerFrame;
    long press = std::lround(aim + rng.gauss() * sd);
    int before = ScoreBarFlags::hit1;
    GateKind kind = gateKind(piece);
    bot.fireAt(std::max(press, bot.frame() + 1));
    bool hit = shotBroke(bot, piece, before);
    if (tally) {
      tally->shots[kind] += 1;
      tally->missed[kind] += !hit;
    }
    if (!hit) return Attempt::kFailed;
  }
  return broken("out of shots");
}

// The start screen's first press at a uniformly random moment from kFirstTapFrames[0] to
// [1] after the level opens: completed when its ball breaks the first piece.
inline constexpr long kFirstTapFrames[2] = {30, 300};
inline Attempt firstTapAttempt(Bot& bot, HumanRng& rng) {
  GameObject* piece = bot.nextPiece();
  if (!piece) return Attempt::kBroken;
  long span = kFirstTapFrames[1] - kFirstTapFrames[0] + 1;
  long at = kFirstTapFrames[0] + static_cast<long>(rng.uniform() * static_cast<double>(span));
  int before = ScoreBarFlags::hit1;
  bot.fireAt(bot.frame() + at);
  return shotBroke(bot, piece, before) ? Attempt::kCompleted : Attempt::kFailed;
}

struct ModelResult {
  int attempts = 0, cleared = 0;
  int narrowestWindow = 0;  // frames, over the level's gates from its first frame
  ShotTally tally;
  std::string why;  // set when the level could not be played at all
};

// `attempts` attempts of a model ("skilled", "casual" or "first-tap") on one level, each on a
// fresh host. Attempt k draws from its own seeded sequence, so any split of the attempts
// between processes gives the same results.
inline ModelResult playModel(const std::function<std::unique_ptr<GameHost>()>& openHost,
                             int levelIndex, const std::string& model, uint64_t seed,
                             int attempts) {
  ModelResult r;
  const PlayerModel* watcher = model == "skilled"  ? &kSkilled
                               : model == "casual" ? &kCasual
                                                   : nullptr;
  if (!watcher && model != "first-tap") {
    r.why = "unknown player model " + model;
    return r;
  }
  uint64_t salt = model == "skilled" ? 1 : model == "casual" ? 2 : 3;
  for (int k = 0; k < attempts; ++k) {
    HumanRng rng((seed * 0x9E3779B97F4A7C15ull) ^ (salt * 0xD6E8FEB86659FD93ull) ^
                 (static_cast<uint64_t>(levelIndex) * 0xBF58476D1CE4E5B9ull) ^
                 (static_cast<uint64_t>(k) * 0x94D049BB133111EBull));
    resetSharedFlags();
    std::unique_ptr<GameHost> host = openHost();
    Bot bot(*host);
    if (!bot.open(levelIndex, &r.why)) return r;
    if (k == 0) r.narrowestWindow = bot.narrowestWindow();
    Attempt a =
        watcher ? watcherAttempt(bot, rng, *watcher, &r.tally, &r.why) : firstTapAttempt(bot, rng);
    if (a == Attempt::kBroken) {
      if (r.why.empty()) r.why = "the level has no piece";
      return r;
    }
    r.attempts += 1;
    r.cleared += a == Attempt::kCompleted;
  }
  return r;
}

}  // namespace salvo::autoplay
