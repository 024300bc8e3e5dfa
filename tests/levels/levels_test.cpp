// The hundred levels: what each holds and the curve they climb together, then every one
// played by the autoplay bot on the real game: each can be completed by timed shots and
// failed by a shot into a gap. One test per level and outcome, so CTest runs them side by side.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "app/wiring/game_host.h"
#include "cannon/choose_cannon.h"
#include "flow/shared_flags.h"
#include "platform/physics/physics.h"
#include "targets/green.h"
#include "targets/test1.h"
#include "tests/support/temp_dir.h"
#include "tools/autoplay/autoplay.h"

namespace salvo {
namespace {

constexpr int kLevels = 100;

using TempDir = salvo::test::TempDir;

// A fresh game, as a new process would start it, with the stored progress at the level.
struct Session {
  explicit Session(int index) {
    resetSharedFlags();
    HostOptions o;
    o.dataDir = dir.path() + "/data";
    o.recordOnlyAnalytics = true;
    o.logToFile = false;
    host = std::make_unique<GameHost>(o);
    bot = std::make_unique<autoplay::Bot>(*host);
    std::string why;
    opened = bot->open(index, &why);
    EXPECT_TRUE(opened) << why;
  }
  TempDir dir;
  std::unique_ptr<GameHost> host;
  std::unique_ptr<autoplay::Bot> bot;
  bool opened = false;
};

// The speed a gate turns at on this level index, after its rotator's taming; for the swinging
// ones the middle of their swing.
float turningSpeed(const GameObject& gate, int index) {
  if (auto* r = gate.get<Rotator>()) return Rotator::Tame(r->speed, index);
  if (auto* a = gate.get<RotatorAc>()) return (a->min + a->max) / 2;
  if (auto* b = gate.get<RotatorAc1>()) return (b->min + b->max) / 2;
  return 0;
}

// Each level: the cannon mount, its gates in breaking order along the range, each opening the
// next by tag and the last one the crate, which opens the finish cube; the catch ring. Over
// the hundred levels, every ten hold more gates, swinging gates in every ten after the first
// and both directions throughout. (How hard each level plays is the difficulty table's to
// check: the speeds are tuned to it, so they need not climb from ten to ten.)
TEST(LevelContent, GatesOpenEachOtherInOrderAndTheCurveClimbs) {
  TempDir dir;
  resetSharedFlags();
  HostOptions o;
  o.dataDir = dir.path() + "/data";
  o.recordOnlyAnalytics = true;
  o.logToFile = false;
  GameHost host(o);
  Engine& e = host.engine();
  e.loadBuildList();
  ASSERT_EQ(e.sceneCount(), kLevels);
  struct Decade {
    int gates = 0, swinging = 0, backwards = 0;
  };
  std::vector<Decade> decades(kLevels / 10);
  for (int i = 0; i < kLevels; ++i) {
    SCOPED_TRACE("level " + std::to_string(i + 1));
    std::string error;
    ASSERT_TRUE(e.loadSceneNow(i, &error)) << error;
    Scene& s = e.scene();
    int mounts = 0, rings = 0;
    for (const auto& obj : s.objects()) {
      mounts += obj->get<ChooseCannon>() != nullptr;
      rings += obj->get<Test1>() != nullptr;
    }
    EXPECT_EQ(mounts, 1);
    EXPECT_EQ(rings, 1);
    GameObject* targets = s.findPath("Targets");
    ASSERT_NE(targets, nullptr);
    std::vector<GameObject*> pieces = targets->children();
    ASSERT_GE(pieces.size(), 4u);
    size_t gates = pieces.size() - 1;
    EXPECT_LE(gates, 8u);
    float lastZ = -21;
    Decade& d = decades[static_cast<size_t>(i / 10)];
    for (size_t k = 0; k < pieces.size(); ++k) {
      GameObject* piece = pieces[k];
      SCOPED_TRACE(piece->name);
      Green* green = piece->get<Green>();
      GameObject* trigger = piece->findChild("Trigger");
      ASSERT_TRUE(green && trigger && trigger->get<MeshCollider>());
      EXPECT_EQ(trigger->get<MeshCollider>()->enabled(), k == 0) << "only the first is armed";
      EXPECT_EQ(green->c, 1);
      bool last = k + 1 == pieces.size();
      EXPECT_EQ(green->str,
                last ? std::string("cubetrigger") : pieces[k + 1]->findChild("Trigger")->tag);
      if (last) break;
      float z = piece->transform.position().z;
      EXPECT_GT(z, lastZ) << "gates stand in breaking order down the range";
      EXPECT_LE(z, 12);
      lastZ = z;
      float speed = turningSpeed(*piece, i);
      if (i == 0 && k == 0) {
        EXPECT_EQ(speed, 0) << "the first tap's piece stands on the line";
        continue;
      }
      EXPECT_GE(std::fabs(speed), 1) << "every other gate turns";
      d.gates += 1;
      d.swinging += !piece->get<Rotator>();
      d.backwards += speed < 0;
    }
  }
  for (size_t k = 0; k < decades.size(); ++k) {
    SCOPED_TRACE("levels " + std::to_string(k * 10 + 1) + " to " + std::to_string(k * 10 + 10));
    Decade& d = decades[k];
    EXPECT_GT(d.backwards, 0);
    if (k == 0) continue;
    EXPECT_GT(d.swinging, 0);
    EXPECT_GT(d.gates, decades[k - 1].gates);
  }
}

class EveryLevel : public ::testing::TestWithParam<int> {};

TEST_P(EveryLevel, CanBeCompleted) {
  Session s(GetParam());
  ASSERT_TRUE(s.opened);
  size_t pieces = s.bot->pieces().size();
  autoplay::Result r = s.bot->complete();
  ASSERT_TRUE(r.ok) << r.why << " after " << r.shots << " shots";
  EXPECT_EQ(s.bot->count("LEVELFAILED"), 0u);
  EXPECT_EQ(s.bot->nextPiece(), nullptr) << "every piece broke";
  EXPECT_EQ(ScoreBarFlags::hit1, static_cast<int>(pieces)) << "each piece broke once";
  EXPECT_NE(s.bot->nextLevelButton(), nullptr);
  // A shot per piece at most, then the eight for the finish cube (the crate's ball is one).
  EXPECT_LE(r.shots, static_cast<int>(pieces) + 7);
  EXPECT_GE(r.shots, 8);
}

TEST_P(EveryLevel, CanBeFailed) {
  Session s(GetParam());
  ASSERT_TRUE(s.opened);
  autoplay::Result r = s.bot->fail();
  ASSERT_TRUE(r.ok) << r.why;
  EXPECT_EQ(s.bot->count("LEVELFAILED"), 1u);
  // Only a piece standing on the line (level 1's first) breaks before the shot into the gap.
  EXPECT_EQ(GreenFlags::count, GetParam() == 0 ? 1 : 0) << "the shot into the gap broke nothing";
  EXPECT_EQ(r.shots, GetParam() == 0 ? 2 : 1);
  EXPECT_EQ(s.bot->nextLevelButton(), nullptr);
}

// Each attempt of the human model opens a fresh host on the same data folder, as a player's
// restart does.
auto humanHosts(const TempDir& dir) {
  return [&dir] {
    HostOptions o;
    o.dataDir = dir.path() + "/data";
    o.recordOnlyAnalytics = true;
    o.logToFile = false;
    return std::make_unique<GameHost>(o);
  };
}

// The human player model on the first five levels, on fixed seeds: every seed clears each level
// within the table's early bound (median at most 2 attempts), played out to the next-level
// button; and stopping an attempt once its outcome is known, as the difficulty table does,
// gives the same count as playing it out.
TEST(HumanPlayer, ClearsTheFirstFiveLevelsWithinTheEarlyBound) {
  TempDir dir;
  auto open = humanHosts(dir);
  for (int index = 0; index < 5; ++index) {
    std::vector<int> tries;
    for (uint64_t seed : {1u, 2u, 3u, 4u, 5u}) {
      SCOPED_TRACE("level " + std::to_string(index + 1) + ", seed " + std::to_string(seed));
      autoplay::HumanResult full = autoplay::playHuman(open, index, seed, 10, true);
      ASSERT_TRUE(full.why.empty()) << full.why;
      ASSERT_TRUE(full.completed);
      autoplay::HumanResult quick = autoplay::playHuman(open, index, seed, 10);
      EXPECT_EQ(quick.attempts, full.attempts);
      EXPECT_TRUE(quick.completed);
      tries.push_back(full.attempts);
    }
    std::sort(tries.begin(), tries.end());
    EXPECT_LE(tries[tries.size() / 2], 2) << "median attempts on level " << index + 1;
  }
}

// A human model that misses: with no attempts to spare on the hardest levels, some seed fails
// and says so, and the attempts reported never pass the limit.
TEST(HumanPlayer, GivesUpAtTheAttemptLimit) {
  TempDir dir;
  auto open = humanHosts(dir);
  bool someFailed = false;
  for (uint64_t seed = 1; seed <= 20 && !someFailed; ++seed) {
    autoplay::HumanResult r = autoplay::playHuman(open, kLevels - 1, seed, 1);
    ASSERT_TRUE(r.why.empty()) << r.why;
    EXPECT_EQ(r.attempts, 1);
    someFailed = !r.completed;
  }
  EXPECT_TRUE(someFailed) << "human timing never missed on the last level";
}

// The press window the models and the difficulty table go by is the game's own: on the first
// gate of a slow, a middling and a fast level, a ball fired in each frame near a pass breaks
// the piece when the predicted offset is well inside the hit angle and never when it is well
// outside (the edge blurs by how far the gate turns while the ball is inside its trigger).
TEST(PressWindow, MatchesTheFramesWhoseBallBreaksThePiece) {
  const float edge = autoplay::Bot::kHitAngle;
  for (int index : {1, 49, 99}) {
    SCOPED_TRACE("level " + std::to_string(index + 1));
    std::vector<float> off;
    {
      Session s(index);
      ASSERT_TRUE(s.opened);
      off = s.bot->offsets(s.bot->nextPiece(), 240);
    }
    int inside = 0, outside = 0;
    for (int k = 1; k <= 240; ++k) {
      float o = std::fabs(off[static_cast<size_t>(k - 1)]);
      // The edge blurs by the gate's turn while the ball is inside the trigger (two frames).
      float turn = std::fabs(off[static_cast<size_t>(k)] - off[static_cast<size_t>(k - 1)]);
      float blur = 3 + 2 * (turn > 90 ? 0 : turn);
      if (o > edge + blur + 6 || (o > edge - blur && o < edge + blur)) continue;
      Session s(index);
      ASSERT_TRUE(s.opened);
      int before = ScoreBarFlags::hit1;
      GameObject* piece = s.bot->nextPiece();
      s.bot->fireAt(s.bot->frame() + k);
      bool hit = autoplay::shotBroke(*s.bot, piece, before);
      EXPECT_EQ(hit, o < edge) << "fired at +" << k << ", " << o << " degrees off";
      (o < edge ? inside : outside) += 1;
    }
    EXPECT_GT(inside, 3);
    EXPECT_GT(outside, 0);
  }
}

// The player models on the real game. The first tap: level 1's first piece stands on the line,
// so a press at any moment of the start screen breaks it; on level 2, whose first gate turns,
// a random press mostly misses. The same seed plays the same attempts.
TEST(PlayerModels, FirstTapAtARandomMoment) {
  TempDir dir;
  auto open = humanHosts(dir);
  autoplay::ModelResult one = autoplay::playModel(open, 0, "first-tap", 5, 30);
  ASSERT_TRUE(one.why.empty()) << one.why;
  EXPECT_EQ(one.attempts, 30);
  EXPECT_EQ(one.cleared, 30);
  autoplay::ModelResult two = autoplay::playModel(open, 1, "first-tap", 5, 30);
  ASSERT_TRUE(two.why.empty()) << two.why;
  EXPECT_LT(two.cleared, 15);
  EXPECT_GT(two.cleared, 0);
  EXPECT_EQ(autoplay::playModel(open, 1, "first-tap", 5, 30).cleared, two.cleared);
  EXPECT_FALSE(autoplay::playModel(open, 1, "sloppy", 5, 1).why.empty()) << "unknown model";
}

// A gate whose speed swings widely: the casual watcher, who takes the speed it read shortly
// before its press to stay, misses it far more often than the skilled one, who sees the
// swing; at constant gates the two differ only by their timing noise.
TEST(PlayerModels, TheCasualWatcherMisreadsAWideQuickSwing) {
  TempDir dir;
  auto open = humanHosts(dir);
  autoplay::ShotTally tally[2];
  int k = 0;
  for (const autoplay::PlayerModel* m : {&autoplay::kCasual, &autoplay::kSkilled}) {
    autoplay::HumanRng rng(11);
    for (int attempt = 0; attempt < 30; ++attempt) {
      resetSharedFlags();
      auto host = open();
      autoplay::Bot bot(*host);
      std::string why;
      ASSERT_TRUE(bot.open(30, &why)) << why;  // level 31, where the quick swing first comes
      RotatorAc* swing = nullptr;
      for (GameObject* piece : bot.pieces())
        if (!swing) swing = piece->get<RotatorAc>();
      ASSERT_NE(swing, nullptr);
      swing->min = 1, swing->max = 5.5f;  // its gentle swing made wide
      autoplay::watcherAttempt(bot, rng, *m, &tally[k], &why);
      ASSERT_TRUE(why.empty()) << why;
    }
    ++k;
  }
  auto rate = [](const autoplay::ShotTally& t, int kind) {
    return static_cast<double>(t.missed[kind]) / static_cast<double>(std::max(1L, t.shots[kind]));
  };
  ASSERT_GE(tally[0].shots[autoplay::kQuickSwing], 20);
  ASSERT_GE(tally[1].shots[autoplay::kQuickSwing], 20);
  EXPECT_GT(rate(tally[0], autoplay::kQuickSwing), 0.3) << "casual at the swing";
  EXPECT_LT(rate(tally[1], autoplay::kQuickSwing), 0.1) << "skilled at the swing";
  EXPECT_GT(rate(tally[0], autoplay::kQuickSwing), 2 * rate(tally[0], autoplay::kConstant))
      << "casual at the swing and at the constant gates";
}

INSTANTIATE_TEST_SUITE_P(Levels, EveryLevel, ::testing::Range(0, kLevels),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Level" + std::to_string(info.param + 1);
                         });

}  // namespace
}  // namespace salvo
