// What the lane tells the player on level 1, with its gates held still: the strike mark under
// the point where the lit piece crosses the ball's line, "MISS!" where a ball passes the lit
// piece with nothing counting, "TOO EARLY!" where a press in flight voids a ball's breaks, the
// panel's reason line after either, and "HOLD!" once only balls are left to fire.
#include <gtest/gtest.h>

#include <cmath>

#include "flow/cube_script.h"
#include "game_support.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"
#include "targets/lane_guide.h"

namespace salvo {
namespace {

using gametest::World;

struct Play : World {
  Play() {
    EXPECT_TRUE(host->boot());
    run(2);
    RotatorFlags::check = RotatorAcFlags::check = RotatorAc1Flags::check = false;
  }
  LaneGuide& guide() { return *obj("LaneGuide").get<LaneGuide>(); }
  std::string note() { return guide().noteShown() ? guide().note->text : ""; }
  std::string reason() { return obj("Canvas/Panel/Reason").get<TextLabel>()->text; }
  bool holdShown() { return obj("Canvas/HoldHint").activeSelf(); }
  Vec3 trigger(const std::string& gate) {
    return obj("Targets/" + gate + "/Trigger").transform.position();
  }
  // Turns a still gate about its own axis until its block stands on the ball's line.
  void aim(const std::string& gate) {
    GameObject& g = obj("Targets/" + gate);
    for (int i = 0; i < 360 && std::fabs(trigger(gate).y - 3) + std::fabs(trigger(gate).x) > 0.3f;
         ++i)
      g.transform.rotate({0, 1, 0});
    ASSERT_LT(std::fabs(trigger(gate).y - 3) + std::fabs(trigger(gate).x), 0.3f);
  }
  void fire() {
    ASSERT_TRUE(runUntil([] { return CannonScriptFlags::check5; }, 600));
    tap();
    run(2);
  }
  bool failed() { return !events("LEVELFAILED").empty(); }
};

TEST(LaneGuide, TheStrikeMarkLiesUnderTheLitPiecesCrossingInItsColour) {
  Play g;
  GameObject& mark = g.obj("LaneGuide/Mark");
  ASSERT_TRUE(mark.activeSelf()) << "shown from the start screen on";
  // Level 1's gates turn about axes along the lane, so they cross the ball's line (x 0, y 3)
  // at their own z; the mark lies on the lane there.
  for (const char* gate : {"Gate1", "Gate2", "Gate3"}) {
    SCOPED_TRACE(gate);
    ASSERT_EQ(g.guide().litPiece(), g.find(std::string("Targets/") + gate));
    g.run(1);
    Vec3 at = mark.transform.position();
    EXPECT_NEAR(at.x, 0, 1e-3);
    EXPECT_NEAR(at.y, g.guide().laneY, 1e-4);
    EXPECT_NEAR(at.z, g.obj(std::string("Targets/") + gate).transform.position().z, 1e-3);
    Color block = g.obj(std::string("Targets/") + gate + "/Block").get<MeshRenderer>()->color;
    Color ring = g.obj("LaneGuide/Mark/Ring").get<MeshRenderer>()->color;
    EXPECT_NEAR(ring.r, block.r, 1e-4);
    EXPECT_NEAR(ring.g, block.g, 1e-4);
    EXPECT_NEAR(ring.b, block.b, 1e-4);
    // Broken by a ball put into its trigger: the mark moves on to the next piece.
    GameObject* b = g.engine().instantiate(*g.engine().loadPrefab("Prefabs/CannonBall"),
                                           g.trigger(gate), Quat{});
    b->get<Rigidbody>()->setVelocity({0, 0, 0});
    int before = GreenFlags::count;
    ASSERT_TRUE(g.runUntil([&] { return GreenFlags::count > before; }, 10));
    g.engine().destroy(b);
  }
  g.run(2);
  // The crate stands on the line: the mark lies at its face.
  EXPECT_NEAR(mark.transform.position().z, g.obj("Targets/Crate/Trigger").transform.position().z,
              1e-3);
  GameObject* b =
      g.engine().instantiate(*g.engine().loadPrefab("Prefabs/CannonBall"),
                             g.obj("Targets/Crate/Trigger").transform.position(), Quat{});
  b->get<Rigidbody>()->setVelocity({0, 0, 0});
  ASSERT_TRUE(g.runUntil([&] { return !g.guide().piecesLeft(); }, 10));
  g.run(2);
  EXPECT_FALSE(mark.activeSelf()) << "no piece left";
}

TEST(LaneGuide, AMissIsShownAtThePieceAndThePanelSaysMissed) {
  Play g;
  g.obj("Targets/Gate1").transform.rotate({0, 180, 0});  // half a turn off the line
  g.fire();                                              // the ball passes Gate1 untouched
  ASSERT_TRUE(g.runUntil([&] { return g.note() == "MISS!"; }, 120));
  Vec3 ball = g.named("CannonBall(Clone)").at(0)->transform.position();
  EXPECT_GT(ball.z, g.trigger("Gate1").z) << "shown once the ball has gone by";
  EXPECT_LT(ball.z, g.trigger("Gate1").z + 3) << "and at once";
  EXPECT_EQ(g.obj("LaneGuide/Mark/Ring").get<MeshRenderer>()->color.r, g.guide().missColour.r)
      << "the mark flashes";
  ASSERT_TRUE(g.runUntil([&] { return g.failed(); }, 600));
  g.run(3);
  EXPECT_EQ(g.guide().reason(), LaneGuide::Miss::kMissed);
  EXPECT_EQ(g.reason(), "MISSED");
  EXPECT_TRUE(g.obj("Canvas/Panel").activeInHierarchy());
}

TEST(LaneGuide, APressThatVoidsTheBallsBreaksIsTooEarly) {
  Play g;
  g.aim("Gate1");
  g.fire();
  ASSERT_TRUE(g.runUntil([] { return GreenFlags::count == 1; }, 120)) << "Gate1 broke";
  EXPECT_EQ(g.note(), "") << "a good shot says nothing";
  g.tap();  // while the ball flies on to Gate2
  g.run(2);
  EXPECT_EQ(g.note(), "TOO EARLY!");
  ASSERT_TRUE(g.runUntil([&] { return g.failed(); }, 600)) << "the voided ball comes back";
  g.run(3);
  EXPECT_EQ(g.guide().reason(), LaneGuide::Miss::kTooEarly);
  EXPECT_EQ(g.reason(), "TOO EARLY: WAIT FOR YOUR BALL");
}

TEST(LaneGuide, ABallWhoseBreaksCountPassesTheNextPieceQuietly) {
  Play g;
  g.aim("Gate1");
  g.fire();
  ASSERT_TRUE(g.runUntil([] { return GreenFlags::count == 1; }, 120));
  // It passes Gate2, which stands off the line, and is removed at the ring.
  ASSERT_TRUE(g.runUntil([&] { return g.named("CannonBall(Clone)").empty(); }, 300));
  g.run(30);
  EXPECT_EQ(g.note(), "");
  EXPECT_FALSE(g.failed());
  EXPECT_EQ(g.guide().reason(), LaneGuide::Miss::kNone);
}

TEST(LaneGuide, HoldIsHintedOnceOnlyBallsAreLeftAndNotWhileHeld) {
  Play g;
  for (const char* gate : {"Gate1", "Gate2", "Gate3"}) g.aim(gate);
  EXPECT_FALSE(g.holdShown());
  g.fire();  // one ball through all three gates and the crate, into the finish cube
  ASSERT_TRUE(g.runUntil([&] { return !g.guide().piecesLeft(); }, 200));
  EXPECT_EQ(g.note(), "");
  g.run(1);
  EXPECT_TRUE(g.holdShown());
  const CubeScript& cube = *g.obj("Finish/FinishCube").get<CubeScript>();
  ASSERT_TRUE(g.runUntil([&] { return cube.k == 1; }, 200));
  // Held: the balls go one after another, and the hint steps aside while they do. A press
  // now voids nothing that matters: no note.
  g.script().holdFrom(g.frame() + 1, true);
  g.run(2);
  EXPECT_FALSE(g.holdShown());
  ASSERT_TRUE(g.runUntil([&] { return cube.k >= 4; }, 900));
  EXPECT_EQ(g.note(), "");
  g.script().holdFrom(g.frame() + 1, false);
  g.run(2);
  EXPECT_TRUE(g.holdShown()) << "let go with balls still needed";
  g.script().holdFrom(g.frame() + 1, true);
  ASSERT_TRUE(g.runUntil([&] { return cube.k >= 8; }, 1200));
  g.script().holdFrom(g.frame() + 1, false);
  g.run(2);
  EXPECT_FALSE(g.holdShown()) << "the level is complete";
  EXPECT_FALSE(g.failed());
}

}  // namespace
}  // namespace salvo
