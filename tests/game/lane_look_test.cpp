// What the lane shows the player on real levels played by timed shots: the armed piece lit and
// pulsing, the pieces after it dimmed, in breaking order; and the ball's streak, which goes
// out exactly when a press in flight voids the ball's breaks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/render/render.h"
#include "targets/armed_look.h"
#include "targets/ball_trail.h"
#include "tests/game/game_support.h"
#include "tools/autoplay/autoplay.h"

namespace salvo {
namespace {

struct Level : gametest::World {
  explicit Level(int index) : bot(*host) {
    std::string why;
    EXPECT_TRUE(bot.open(index, &why)) << why;
  }
  GameObject& piece(size_t i) { return *obj("Targets").children().at(i); }
  autoplay::Bot bot;
};

MeshRenderer* block(GameObject& gate) {
  GameObject* b = gate.findChild("Block");
  return b ? b->get<MeshRenderer>() : nullptr;
}
bool glowing(GameObject& gate) {
  GameObject* g = gate.findChild("Glow");
  return g && g->activeInHierarchy();
}
// A gate's own colour: its fragments keep it.
Color ownColour(GameObject& gate) {
  return gate.findChild("Part1")->get<MeshRenderer>()->color;
}
float colorDistance(const Color& a, const Color& b) {
  return std::fabs(a.r - b.r) + std::fabs(a.g - b.g) + std::fabs(a.b - b.b);
}
float saturation(const Color& c) {
  return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b});
}

// Every gate before the first intact one is broken (block and glow gone with it), the first
// intact one is lit in its own colour, and every one after it is dimmed towards grey.
void expectLookInOrder(Level& w, size_t gates) {
  bool seenArmed = false;
  for (size_t i = 0; i < gates; ++i) {
    GameObject& g = w.piece(i);
    SCOPED_TRACE(g.name);
    if (!g.findChild("Trigger")) {
      EXPECT_FALSE(seenArmed) << "a piece after the armed one is broken";
      EXPECT_EQ(block(g), nullptr);
      EXPECT_FALSE(glowing(g));
      continue;
    }
    MeshRenderer* b = block(g);
    ASSERT_NE(b, nullptr);
    if (!seenArmed) {
      seenArmed = true;
      EXPECT_TRUE(glowing(g));
      EXPECT_GT(b->emission, 0.1f);
      EXPECT_LT(colorDistance(b->color, ownColour(g)), 0.01f);
    } else {
      EXPECT_FALSE(glowing(g));
      EXPECT_EQ(b->emission, 0);
      EXPECT_GT(colorDistance(b->color, ownColour(g)), 0.1f) << "dimmed";
      EXPECT_LT(saturation(b->color), saturation(ownColour(g)));
    }
  }
}

TEST(LaneLook, TheArmedPieceIsLitAndTheLaterOnesDimmedAsPiecesBreakInOrder) {
  // Level 4: a generated row of single gates.
  Level w(3);
  auto gates = static_cast<size_t>(w.obj("Targets").children().size() - 1);
  GameObject& crate = w.piece(gates);
  ASSERT_EQ(crate.name, "Crate");
  ASSERT_GE(gates, 3u);
  expectLookInOrder(w, gates);

  // The armed piece pulses: its glow rises and falls over a second.
  MeshRenderer* first = block(w.piece(0));
  float lo = 9, hi = -9;
  for (int i = 0; i < 60; ++i) {
    w.run(1);
    lo = std::min(lo, first->emission), hi = std::max(hi, first->emission);
  }
  EXPECT_GT(hi - lo, 0.3f);

  // Shots at each armed gate in turn; the last gate's break arms the crate, whose planks glow
  // from then until a ball breaks it (often the same one).
  auto* crateLook = crate.get<ArmedLook>();
  ASSERT_NE(crateLook, nullptr);
  MeshRenderer* plank = crate.findChild("Front")->get<MeshRenderer>();
  bool crateLit = false;
  int shots = 0;
  while (GameObject* next = w.bot.nextPiece()) {
    if (next == &crate) break;
    ASSERT_LT(++shots, 12);
    ASSERT_TRUE(w.bot.runUntil([] { return CannonScriptFlags::check5; }, 600));
    EXPECT_EQ(crateLook->state(), ArmedLook::State::kWaiting);
    EXPECT_EQ(plank->emission, 0);
    std::optional<long> at = w.bot.hitFrame(next);
    ASSERT_TRUE(at) << next->name;
    w.bot.fireAt(*at);
    ASSERT_TRUE(w.bot.runUntil(
        [&] {
          crateLit |= crate.findChild("Trigger") && plank->emission > 0.1f;
          return w.bot.balls().empty();
        },
        600));
    ASSERT_EQ(next->findChild("Trigger"), nullptr) << next->name << " broke";
    expectLookInOrder(w, gates);
  }
  EXPECT_TRUE(crateLit);
}

// A shot into Gate1 of level 3 (the ball breaks it and nothing else), and a press while the ball
// flies: after its first break, before it, or none. Only the press after a break voids the breaks;
// then the streak goes out and the ring throws the ball back.
TEST(LaneLook, TheBallsStreakGoesOutWhenAPressInFlightVoidsItsBreaks) {
  enum Press { kNone, kBeforeTheBreak, kAfterTheBreak };
  for (Press press : {kNone, kBeforeTheBreak, kAfterTheBreak}) {
    SCOPED_TRACE(press);
    Level w(2);
    GameObject& gate1 = w.piece(0);
    std::optional<long> at = w.bot.hitFrame(&gate1);
    ASSERT_TRUE(at);
    w.bot.fireAt(*at);
    std::vector<GameObject*> balls = w.bot.balls();
    ASSERT_EQ(balls.size(), 1u);
    ObjectRef ball = balls[0];
    auto* trail = ball->get<BallTrail>();
    ASSERT_NE(trail, nullptr);
    EXPECT_TRUE(trail->lit()) << "lit as it leaves the cannon";

    if (press == kBeforeTheBreak) {
      ASSERT_LT(ball->transform.position().z, gate1.transform.position().z - 3) << "short of Gate1";
      w.tap();
      w.run(2);
      EXPECT_TRUE(trail->lit()) << "nothing to void yet";
    }
    ASSERT_TRUE(w.runUntil([] { return GreenFlags::count > 0; }, 120)) << "Gate1 broke";
    w.run(1);
    if (press == kAfterTheBreak) {
      EXPECT_TRUE(trail->lit());
      w.tap();
      w.run(2);
      EXPECT_FALSE(trail->lit()) << "the press voided its breaks";
    }
    // On to the ring: the streak stays as it is now unless the ball breaks more.
    int count = GreenFlags::count;
    bool litAll = true, outAll = true;
    while (ball) {
      bool more = GreenFlags::count > count;
      if (!more) litAll &= trail->lit(), outAll &= !trail->lit();
      w.run(1);
      ASSERT_LT(w.frame(), *at + 300);
    }
    std::vector<GameObject*> copies = w.named("CannonBall(Clone)(Clone)");
    if (press == kAfterTheBreak) {
      EXPECT_TRUE(outAll) << "no break after the press lit it again";
      ASSERT_EQ(copies.size(), 1u) << "the ring throws the voided ball back";
      EXPECT_FALSE(copies[0]->get<BallTrail>()->lit()) << "the thrown-back copy shows no streak";
    } else {
      EXPECT_TRUE(litAll);
      EXPECT_TRUE(copies.empty()) << "its breaks counted at the ring";
    }
  }
}

}  // namespace
}  // namespace salvo
