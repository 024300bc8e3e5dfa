// The real binary on level index 0: one run that plays the level through to the next one, and
// one that fires into a gap and fails. The timelines are planned in-process on the same
// content (each hold timed from the scene's gates and rotators), then replayed by
// `salvo --headless` and judged from its --events and --state files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "cannon/cannon_script.h"
#include "cannon/rotator.h"
#include "cannon/rotator_ac.h"
#include "cannon/rotator_ac1.h"
#include "flow/pref_keys.h"
#include "game_support.h"
#include "platform/prefs/prefs.h"
#include "platform/ui/ui.h"
#include "targets/green.h"

namespace salvo {
namespace {

using gametest::TempDir;
using nlohmann::json;

constexpr float kLineY = 3;

float wrap180(float deg) {
  deg = std::fmod(deg + 180.0f, 360.0f);
  if (deg < 0) deg += 360.0f;
  return deg - 180.0f;
}

// Plays the game in-process the way the binary will, writing down the timeline.
class Planner {
 public:
  // `lastLevel`: the stored progress the boot step opens.
  explicit Planner(int lastLevel = 0) {
    resetSharedFlags();
    HostOptions o;
    o.dataDir = dir_.path() + "/data";
    o.recordOnlyAnalytics = true;
    o.logToFile = false;
    host_ = std::make_unique<GameHost>(o);
    host_->engine().setScreenSize({540, 960});  // the runner's default size
    if (lastLevel) {
      host_->prefs().setInt(prefkeys::kLastLevel, lastLevel);
      host_->prefs().save();
    }
    EXPECT_TRUE(host_->boot());
  }

  GameHost& host() { return *host_; }
  Engine& engine() { return host_->engine(); }
  long frame() { return engine().frameCount(); }
  const json& timeline() const { return steps_; }

  void step(long at, const std::string& action, json value) {
    json s = {{"frame", at}, {action, value}};
    steps_.push_back(s);
    ScriptedInput::Step st{at, action, value};
    host_->script().add(st);
  }
  void run(long n) { host_->runFrames(n); }
  template <class F>
  bool runUntil(F done, long limit) {
    for (long i = 0; i < limit && !done(); ++i) engine().tick();
    return done();
  }

  // A screen point with no UI element tagged "Settings" on top.
  void choosePointer() {
    auto* ui = engine().system<UiSystem>();
    for (Vec2 p : {Vec2{270, 520}, Vec2{270, 700}, Vec2{150, 600}}) {
      auto hits = ui->raycast(p);
      if (hits.empty() || hits.front()->tag != "Settings") {
        pointer_ = p;
        step(frame() + 1, "pointer", json::array({p.x, p.y}));
        return;
      }
    }
    ADD_FAILURE() << "no free spot to press";
  }

  std::vector<GameObject*> targets() {
    GameObject* t = engine().scene().findPath("Targets");
    return t ? t->children() : std::vector<GameObject*>{};
  }
  // The next unbroken piece: its trigger still stands (and it is not hidden by a revive).
  GameObject* nextTarget() {
    for (GameObject* t : targets())
      if (t->activeSelf() && t->findChild("Trigger")) return t;
    return nullptr;
  }

  // The block's angle about its gate's hub, frames ahead of now (the rotators turn in every
  // frame step, before the physics of that frame).
  std::vector<float> predictAngles(GameObject* gate, int frames) {
    Vec3 hub = gate->transform.position();
    Vec3 block = gate->findChild("Trigger")->transform.position();
    float theta = std::atan2(block.y - hub.y, block.x - hub.x) / kDeg2Rad;
    std::vector<float> out;
    if (auto* r = gate->get<Rotator>()) {
      for (int i = 1; i <= frames; ++i) out.push_back(theta + r->speed * static_cast<float>(i));
    } else {
      float speed, lo, hi, s;
      bool rising;
      if (auto* a = gate->get<RotatorAc>()) {
        speed = a->speed, lo = a->min, hi = a->max, rising = a->check5, s = RotatorAc::kStep;
      } else if (auto* b = gate->get<RotatorAc1>()) {
        speed = b->speed, lo = b->min, hi = b->max, rising = b->check5, s = RotatorAc1::kStep;
      } else {
        return std::vector<float>(static_cast<size_t>(frames), theta);
      }
      for (int i = 1; i <= frames; ++i) {
        theta += speed;
        if (speed < hi && rising) {
          speed += s;
          if (speed >= hi) rising = false;
        }
        if (speed > lo && !rising) {
          speed -= s;
          if (speed <= lo) rising = true;
        }
        out.push_back(theta);
      }
    }
    return out;
  }

  // How far (degrees) the block misses the ball's line for a ball fired `k` frames from now.
  struct Aim {
    long frame = -1;
    float miss = 999;
  };
  std::vector<Aim> aims(GameObject* gate, int horizon) {
    Vec3 hub = gate->transform.position();
    float line = std::atan2(kLineY - hub.y, 0 - hub.x) / kDeg2Rad;
    float z = gate->findChild("Trigger")->transform.position().z;
    float perFrame = 45 * Engine::kTick * engine().timeScale();
    // The ball leaves in the firing frame's physics; it is at the gate after this many steps.
    int travel = static_cast<int>(std::lround((z - (-35.0f)) / perFrame));
    auto angles = predictAngles(gate, horizon + travel + 2);
    std::vector<Aim> out;
    for (int k = 1; k <= horizon; ++k) {
      float at = angles[static_cast<size_t>(k + travel - 1)];
      out.push_back({frame() + k, std::fabs(wrap180(at - line))});
    }
    return out;
  }

  // One shot at frame `at`: "Fire1" held for that frame only.
  void fireAt(long at) {
    ASSERT_GT(at, frame());
    step(at, "hold", true);
    step(at + 1, "hold", false);
    run(at + 1 - frame());
  }

  std::vector<GameObject*> balls() {
    std::vector<GameObject*> out;
    for (auto& o : engine().scene().objects())
      if (o->name == "CannonBall(Clone)") out.push_back(o.get());
    return out;
  }
  size_t count(const std::string& event) {
    size_t n = 0;
    for (auto& e : host_->events()) n += e.name == event;
    return n;
  }

  // Plays the open level to its next-level button; false when it cannot.
  bool playToNextLevelButton() {
    const size_t failedBefore = count("LEVELFAILED");
    for (int shot = 0; shot < 40; ++shot) {
      if (!runUntil([] { return CannonScriptFlags::check5; }, 600)) break;
      GameObject* target = nextTarget();
      long at = frame() + 1;
      bool turning = target && (target->get<Rotator>() || target->get<RotatorAc>() ||
                                target->get<RotatorAc1>());
      if (turning) {  // timed to meet the block; a crate stands still
        Aim best;
        for (Aim a : aims(target, 400))
          if (a.miss < best.miss - 0.5f) best = a;  // the earliest of the best
        if (best.miss > 8) {
          ADD_FAILURE() << target->name << " never lines up (best " << best.miss << ")";
          return false;
        }
        at = best.frame;
      }
      fireAt(at);
      if (!runUntil([&] { return balls().empty(); }, 400)) return false;
      if (count("LEVELFAILED") > failedBefore) return false;
      GameObject* button = engine().find("NextLevelButton");
      if (button) return true;
      if (!CannonScriptFlags::check5 && !nextTarget()) {
        // The eighth arrival: the finishing sequence leads to the button.
        return runUntil([&] { return engine().find("NextLevelButton") != nullptr; }, 60 * 20);
      }
    }
    return false;
  }

 private:
  TempDir dir_;
  std::unique_ptr<GameHost> host_;
  json steps_ = json::array();
  Vec2 pointer_{270, 480};
};

using ojson = nlohmann::ordered_json;

struct RunResult {
  int exitCode = -1;
  std::vector<ojson> events;  // properties in the order they were added
  json state;
  std::string stderrText;
};

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// salvo --headless with the timeline, for `frames` frames, on a fresh data directory (with
// `lastLevel` stored as the progress the boot opens).
RunResult runBinary(const json& timeline, long frames, int lastLevel = 0) {
  TempDir dir;
  if (lastLevel) {
    auto prefs = openSqlitePrefs(dir / "data");
    prefs->setInt(prefkeys::kLastLevel, lastLevel);
    prefs->save();
  }
  std::string script = dir / "script.json", events = dir / "events.jsonl",
              state = dir / "state.json", err = dir / "stderr.txt";
  std::ofstream(script) << timeline.dump(1);
  std::vector<std::string> args = {
      SALVO_BINARY, "--headless", "--data-dir", dir / "data", "--frames", std::to_string(frames),
      "--script",   script,       "--events",   events,       "--state",  state};
  RunResult r;
  pid_t pid = fork();
  if (pid == 0) {
    FILE* e = freopen(err.c_str(), "w", stderr);
    (void)e;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream lines(readAll(events));
  for (std::string l; std::getline(lines, l);)
    if (!l.empty()) r.events.push_back(ojson::parse(l));
  std::string st = readAll(state);
  if (!st.empty()) r.state = json::parse(st);
  r.stderrText = readAll(err);
  return r;
}

std::vector<ojson> named(const RunResult& r, const std::string& name) {
  std::vector<ojson> out;
  for (auto& e : r.events)
    if (e["name"] == name) out.push_back(e);
  return out;
}

// The three hand-made levels, played in-process: each can be completed by timed shots, and a
// shot into a gap fails it. Level 1's first piece stands on the ball's line (the start screen's
// first tap breaks it whenever it comes): there the gap is sought at the next gate.
TEST(HandMadeLevels, EachCanBeCompletedAndFailed) {
  for (int index = 0; index < 3; ++index) {
    SCOPED_TRACE(index);
    {
      Planner plan(index);
      plan.run(2);
      ASSERT_EQ(plan.engine().activeSceneIndex(), index);
      size_t gates = plan.targets().size() - 1;
      EXPECT_EQ(gates, index < 2 ? 3u : 4u) << "three slow gates, then four";
      plan.choosePointer();
      EXPECT_TRUE(plan.playToNextLevelButton());
      EXPECT_EQ(plan.count("LEVELFAILED"), 0u);
      EXPECT_EQ(plan.nextTarget(), nullptr) << "every piece broke";
    }
    {
      Planner plan(index);
      plan.run(2);
      plan.choosePointer();
      Planner::Aim worst;
      worst.miss = -1;
      for (auto a : plan.aims(plan.nextTarget(), 240))
        if (a.miss > worst.miss) worst = a;
      EXPECT_EQ(worst.miss < 1, index == 0) << "only level 1's first piece has no gap";
      if (worst.miss < 1) {
        // Later than the start, when the gates behind it are out of line with the ball.
        plan.fireAt(plan.frame() + 100);
        ASSERT_TRUE(plan.runUntil([&] { return plan.balls().empty(); }, 400));
        ASSERT_TRUE(plan.runUntil([] { return CannonScriptFlags::check5; }, 400));
        ASSERT_EQ(plan.count("LEVELFAILED"), 0u);
        ASSERT_NE(plan.nextTarget(), nullptr) << "the shot broke the first piece only";
        worst.miss = -1;
        for (auto a : plan.aims(plan.nextTarget(), 240))
          if (a.miss > worst.miss) worst = a;
      }
      plan.fireAt(worst.frame);
      EXPECT_TRUE(plan.runUntil([&] { return plan.count("LEVELFAILED") > 0; }, 400));
    }
  }
}

// Level 1 held from one well-timed press to the end: the first ball chains the gates and the
// crate, and every arrival at the finish cube lets the next ball go in the next frame.
TEST(HandMadeLevels, HoldingThroughFiresOneBallPerRearm) {
  Planner plan;
  plan.run(2);
  plan.choosePointer();
  // Timed to the first gate that turns: the piece before it stands on the line.
  auto targets = plan.targets();
  ASSERT_GE(targets.size(), 2u);
  Planner::Aim best;
  for (auto a : plan.aims(targets[1], 400))
    if (a.miss < best.miss - 0.5f) best = a;
  plan.step(best.frame, "hold", true);
  std::vector<long> fired, gone;
  ObjectRef flying = nullptr;
  for (long i = 0; i < 60 * 30 && !plan.engine().find("NextLevelButton"); ++i) {
    plan.run(1);
    auto balls = plan.balls();
    ASSERT_LE(balls.size(), 1u) << "one ball at a time";
    if (!flying.empty() && !flying) {
      gone.push_back(plan.frame());  // arrived in this frame, removed at its end
      flying = nullptr;
    }
    if (!balls.empty() && balls[0] != flying) {
      flying = balls[0];
      fired.push_back(plan.frame());
    }
  }
  ASSERT_NE(plan.engine().find("NextLevelButton"), nullptr);
  EXPECT_EQ(fired.size(), 8u);
  EXPECT_EQ(gone.size(), 8u);
  for (size_t i = 1; i < fired.size() && i <= gone.size(); ++i)
    EXPECT_EQ(fired[i], gone[i - 1] + 1) << "the next held frame after arrival " << i;
  EXPECT_EQ(plan.count("LEVELFAILED"), 0u);
  EXPECT_FALSE(CannonScriptFlags::check5) << "the eighth arrival disarms for good";
}

TEST(EndToEnd, CompletesLevelOneAndOpensLevelTwo) {
  Planner plan;
  plan.run(2);  // the boot step reloads index 0; the level starts
  ASSERT_EQ(plan.engine().activeSceneIndex(), 0);
  plan.choosePointer();
  ASSERT_TRUE(plan.playToNextLevelButton());
  ASSERT_EQ(plan.count("LEVELFAILED"), 0u);
  long clickAt = plan.frame() + 5;
  plan.step(clickAt, "click", "Canvas/NextLevelButton");
  plan.run(clickAt + 3 - plan.frame());
  ASSERT_EQ(plan.engine().activeSceneIndex(), 1) << "in-process";
  long frames = plan.frame() + 10;

  RunResult r = runBinary(plan.timeline(), frames);
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_EQ(r.state["scene"]["index"], 1);
  EXPECT_EQ(r.state["scene"]["name"], "Level2");
  EXPECT_EQ(r.state["prefs"]["Last_Level"], 1);
  auto started = named(r, "STARTLEVEL");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0]["properties"]["level_number"], 1);
  auto finished = named(r, "LEVELFINISHED");
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0]["properties"]["level_number"], 1);
  EXPECT_EQ(finished[0]["properties"]["attempt_number"], 1);
  EXPECT_TRUE(named(r, "LEVELFAILED").empty());
  // Every piece of the level broke: three gates and the crate.
  EXPECT_EQ(r.state["flags"]["ScoreBar.hit1"], 0) << "the next level's bar starts empty";
  EXPECT_GE(r.state["flags"]["ScoreBar.hit"].get<int>(), 4);
}

// On level 2: level 1's first piece stands on the ball's line and has no gap.
TEST(EndToEnd, ShotIntoAGapFailsAndTheCountdownRestarts) {
  Planner plan(1);
  plan.run(2);
  plan.choosePointer();
  ObjectRef gate = plan.nextTarget();
  ASSERT_NE(gate, nullptr);
  // The moment the block is farthest from the line.
  Planner::Aim worst;
  worst.miss = -1;
  for (auto a : plan.aims(gate.get(), 180))
    if (a.miss > worst.miss) worst = a;
  ASSERT_GT(worst.miss, 120);
  plan.fireAt(worst.frame);
  ASSERT_TRUE(plan.runUntil([&] { return plan.count("LEVELFAILED") > 0; }, 400));
  double failedAt = plan.engine().time();
  long failFrame = plan.frame();
  plan.run(2);
  GameObject* panel = plan.engine().scene().findPath("Canvas/Panel");
  ASSERT_NE(panel, nullptr);
  EXPECT_FLOAT_EQ(panel->transform.localScale.x, 1) << "shown by its scale";

  // The countdown reloads the level by itself.
  ASSERT_TRUE(plan.runUntil([&] { return !alive(gate); }, 60 * 30));
  EXPECT_NEAR(plan.engine().time() - failedAt, 10, 0.1);
  long restartFrame = plan.frame();
  EXPECT_EQ(GameFlags::attemptnumber, 2);
  // A good shot in the fresh attempt reports its start.
  plan.run(1);
  GameObject* fresh = plan.nextTarget();
  ASSERT_NE(fresh, nullptr);
  Planner::Aim best;
  for (auto a : plan.aims(fresh, 400))
    if (a.miss < best.miss - 0.5f) best = a;
  plan.fireAt(best.frame);
  ASSERT_TRUE(plan.runUntil([&] { return plan.count("STARTLEVEL") > 0; }, 200));
  long endFrame = plan.frame() + 5;

  // Before the countdown runs out: the failure's traces.
  RunResult a = runBinary(plan.timeline(), (failFrame + restartFrame) / 2, 1);
  ASSERT_EQ(a.exitCode, 0) << a.stderrText;
  auto failed = named(a, "LEVELFAILED");
  ASSERT_EQ(failed.size(), 1u);
  const ojson& p = failed[0]["properties"];
  EXPECT_EQ(p.dump(),
            R"({"level_number":2,"attempt_number":1,"shield":0,"ad_watch_recover":0,"ring":1})");
  EXPECT_EQ(a.state["prefs"]["Record"], 0);
  EXPECT_EQ(a.state["prefs"]["levelfailednumber"], 1);
  EXPECT_EQ(a.state["flags"]["BoxScript.p"], 0);
  EXPECT_EQ(a.state["flags"]["Game.attemptnumber"], 1);
  EXPECT_EQ(a.state["labels"]["Canvas/Panel/ScoreResult"], "0");
  EXPECT_EQ(a.state["labels"]["Canvas/Panel/ScoreRecord"], "BEST 0");
  EXPECT_FALSE(a.state["labels"].contains("Canvas/ScoreTextFinal")) << "hidden by the panel";
  EXPECT_TRUE(named(a, "STARTLEVEL").empty());

  // After it: a fresh attempt, numbered 2.
  RunResult b = runBinary(plan.timeline(), endFrame, 1);
  ASSERT_EQ(b.exitCode, 0) << b.stderrText;
  EXPECT_EQ(b.state["scene"]["index"], 1);
  EXPECT_EQ(b.state["flags"]["Game.attemptnumber"], 2);
  EXPECT_EQ(b.state["labels"]["Canvas/ScoreTextFinal"], "2");
  EXPECT_EQ(named(b, "LEVELFAILED").size(), 1u);
  auto starts = named(b, "STARTLEVEL");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0]["properties"].dump(), R"({"level_number":2,"attempt_number":2})");
  EXPECT_GT(starts[0]["seq"].get<long>(), named(b, "LEVELFAILED")[0]["seq"].get<long>());
}

// Level index 1: a good shot breaks at least one piece, a shot into a gap fails the attempt,
// the revive button asks for a video, and the scripted service plays it out: watched to its
// reward the attempt goes on where it stopped, closed early it starts afresh. Either way the
// level is then played to its end, and the binary replays it all.
TEST(EndToEnd, ReviveAfterAFailureOnLevelTwo) {
  for (bool watched : {true, false}) {
    SCOPED_TRACE(watched ? "watched" : "closed early");
    Planner plan(1);
    plan.run(2);
    ASSERT_EQ(plan.engine().activeSceneIndex(), 1);
    plan.step(plan.frame() + 1, "ad_available", true);
    plan.choosePointer();
    Planner::Aim best;
    for (auto a : plan.aims(plan.nextTarget(), 400))
      if (a.miss < best.miss - 0.5f) best = a;
    plan.fireAt(best.frame);
    ASSERT_TRUE(plan.runUntil([&] { return plan.balls().empty(); }, 400));
    ASSERT_TRUE(plan.runUntil([] { return CannonScriptFlags::check5; }, 400));
    const int broken = GreenFlags::count;
    ASSERT_GE(broken, 1);
    Planner::Aim worst;
    worst.miss = -1;
    for (auto a : plan.aims(plan.nextTarget(), 240))
      if (a.miss > worst.miss) worst = a;
    plan.fireAt(worst.frame);
    ASSERT_TRUE(plan.runUntil([&] { return plan.count("LEVELFAILED") > 0; }, 400));
    ASSERT_EQ(GreenFlags::count, broken) << "the miss broke nothing";
    plan.run(30);
    ObjectRef oldCanvas = plan.engine().find("Canvas");
    long at = plan.frame() + 5;
    plan.step(at, "click", "Canvas/Panel/Revive");
    plan.step(at + 10, "ad", "opened");
    if (watched) plan.step(at + 200, "ad", "rewarded");
    plan.step(at + 220, "ad", "closed");
    ASSERT_TRUE(plan.runUntil([&] { return !alive(oldCanvas); }, 400)) << "the level reopens";
    plan.run(3);
    long reopened = plan.frame();
    ASSERT_EQ(plan.engine().activeSceneIndex(), 1);
    int hidden = 0;
    for (GameObject* t : plan.targets()) hidden += !t->activeSelf();
    EXPECT_EQ(hidden, watched ? broken : 0);
    ASSERT_TRUE(plan.playToNextLevelButton()) << "the level can be finished by play";
    long clickAt = plan.frame() + 5;
    plan.step(clickAt, "click", "Canvas/NextLevelButton");
    plan.run(clickAt + 3 - plan.frame());
    ASSERT_EQ(plan.engine().activeSceneIndex(), 2) << "in-process";

    // Just after the level reopened.
    RunResult a = runBinary(plan.timeline(), reopened, 1);
    ASSERT_EQ(a.exitCode, 0) << a.stderrText;
    const json& f = a.state["flags"];
    EXPECT_EQ(a.state["scene"]["index"], 1);
    EXPECT_EQ(a.state["ads"]["shows"], 1);
    EXPECT_EQ(f["Game.attemptnumber"], watched ? 1 : 2);
    EXPECT_EQ(f["Green.count"], watched ? broken : 0);
    EXPECT_EQ(f["ScoreBar.hit1"], watched ? broken : 0);
    EXPECT_EQ(f["ButtonShield.check"], !watched);
    EXPECT_FALSE(f["ButtonShield.n"].get<bool>()) << "restored, or nothing to restore";
    EXPECT_EQ(a.state["labels"].contains("Canvas/StartText"), !watched) << "the start screen";
    // The restore's log: the broken pieces and the next one, then how many it took.
    EXPECT_EQ(a.stderrText.find(std::to_string(broken + 1) + "BBBBBB") != std::string::npos,
              watched)
        << a.stderrText;
    auto recovered = named(a, "RECOVERED");
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(recovered[0]["properties"].dump(),
              ojson({{"level_number", 2}, {"attempt_number", 1}, {"ring", broken + 1}}).dump());
    auto shown = named(a, "ADDISPALAYED");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]["properties"].dump(), R"({"level_number":2,"content_type":"rewarded"})");

    // The whole run: the level finished in the same attempt, or in the next one.
    RunResult b = runBinary(plan.timeline(), plan.frame() + 10, 1);
    ASSERT_EQ(b.exitCode, 0) << b.stderrText;
    EXPECT_EQ(b.state["scene"]["index"], 2);
    EXPECT_EQ(named(b, "LEVELFAILED").size(), 1u);
    auto starts = named(b, "STARTLEVEL");
    ASSERT_EQ(starts.size(), watched ? 1u : 2u) << "a fresh attempt reports its start again";
    if (!watched) {
      EXPECT_EQ(starts[1]["properties"]["attempt_number"], 2);
    }
    auto finished = named(b, "LEVELFINISHED");
    ASSERT_EQ(finished.size(), 1u);
    ojson expected = {{"level_number", 2},
                      {"attempt_number", watched ? 1 : 2},
                      {"shield", 0},
                      {"ad_watch_recover", 1}};
    EXPECT_EQ(finished[0]["properties"].dump(), expected.dump());
  }
}

}  // namespace
}  // namespace salvo
