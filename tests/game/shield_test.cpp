// The shield and the rewarded revive on the real levels: the offer's rows, the shield and
// revive buttons, the five cases of a video's close, the ring that regrows, and the handlers'
// life with their scene. The ad service is the scripted stand-in of headless runs, driven from
// the input timeline.
#include <gtest/gtest.h>

#include "extras/button_shield.h"
#include "extras/shield_mark.h"
#include "flow/pref_keys.h"
#include "game_support.h"
#include "platform/ads/ads.h"
#include "platform/prefs/prefs.h"
#include "platform/ui/ui.h"
#include "targets/ring_regrow.h"
#include "targets/test1.h"

namespace salvo {
namespace {

using gametest::intProp;
using gametest::World;

struct Start {
  int level = 0;        // the level index the boot opens
  int checklevel = -1;  // last completed level index; -1: none stored
  int stock = 0;
  int shieldused = 0;
  Platform platform = Platform::kAndroid;
};

struct Play : World {
  explicit Play(Start s = {}) : World(SALVO_CONTENT_DIR, s.platform) {
    PrefsStore& p = host->prefs();
    if (s.level) p.setInt(prefkeys::kLastLevel, s.level);
    if (s.checklevel >= 0) p.setInt(prefkeys::kCheckLevel, s.checklevel);
    if (s.stock) p.setInt(prefkeys::kNShield, s.stock);
    if (s.shieldused) p.setInt(prefkeys::kShieldUsed, s.shieldused);
    p.save();
    EXPECT_TRUE(host->boot());
    run(2);
    // The gates stand where the level starts them: a shot from the cannon misses them all.
    freezeGates();
  }

  ScriptedAds& ads() { return *host->scriptedAds(); }
  GameObject& shield() { return obj("Canvas/Shield"); }
  std::string stockLabel() {
    return obj("Canvas/Shield/ShieldNumber/ShieldNumberText").get<TextLabel>()->text;
  }
  // Script steps on the next frame, which then runs.
  void step(const std::string& action, nlohmann::json value) {
    script().add({frame() + 1, action, std::move(value)});
    run(1);
  }
  void click(const std::string& path) { step("click", path); }
  void video(std::initializer_list<const char*> events) {
    for (const char* e : events) step("ad", e);
  }
  void videoAvailable(bool yes) { step("ad_available", yes); }

  std::vector<GameObject*> pieces() { return obj("Targets").children(); }
  // The first piece still on screen whose trigger is on.
  GameObject* nextPiece() {
    for (GameObject* p : pieces()) {
      if (!p->activeInHierarchy()) continue;
      GameObject* t = p->findChild("Trigger");
      auto* mc = t ? t->get<MeshCollider>() : nullptr;
      if (mc && mc->enabled()) return p;
    }
    return nullptr;
  }
  // A ball put into the next piece's trigger breaks it, as a well-timed shot would.
  void breakNext() {
    GameObject* piece = nextPiece();
    ASSERT_NE(piece, nullptr);
    int before = GreenFlags::count;
    Vec3 at = piece->findChild("Trigger")->transform.position();
    GameObject* b = engine().instantiate(*engine().loadPrefab("Prefabs/CannonBall"), at, Quat{});
    b->get<Rigidbody>()->setVelocity({0, 0, 0});
    ASSERT_TRUE(runUntil([&] { return GreenFlags::count > before; }, 10));
    engine().destroy(b);
    run(1);
  }
  std::vector<GameObject*> balls() { return named("CannonBall(Clone)"); }
  // One shot from the cannon; it misses the standing gates.
  void fire() {
    ASSERT_TRUE(runUntil([] { return CannonScriptFlags::check5; }, 600)) << "cannon armed";
    tap();
    run(2);
  }
  void failAttempt() {
    size_t failed = events("LEVELFAILED").size();
    fire();
    ASSERT_TRUE(runUntil([&] { return events("LEVELFAILED").size() > failed; }, 600));
    run(3);  // the panel shows a moment later
  }
  // Until the shielded ball in flight has broken the ring and left at its back.
  void awaitRingBreak() {
    int before = GreenFlags::count;
    ASSERT_TRUE(runUntil([&] { return GreenFlags::count > before; }, 300)) << "ring break";
    ASSERT_TRUE(runUntil([&] { return balls().empty(); }, 120));
  }
  void shieldedShot() {
    fire();
    awaitRingBreak();
  }
  void freezeGates() {
    RotatorFlags::check = RotatorAcFlags::check = RotatorAc1Flags::check = false;
  }
};

// Offer rows on level index 0 and 1, by what is stored and whether a video can be had.
TEST(ShieldOffer, RowsByProgressStockAndVideo) {
  struct Case {
    const char* what;
    Start start;
    bool video;
    bool shown;
  };
  const Case cases[] = {
      {"fresh install, nothing to offer", {0, -1, 0}, false, false},
      {"fresh install, a video: row 2", {0, -1, 0}, true, true},
      {"fresh install, stock but level 0: rows 3 and 4 do not hold", {0, -1, 2}, false, false},
      {"after the 100th level, a video: row 2", {0, 100, 0}, true, true},
      {"after the 100th level, stock: row 4", {0, 100, 3}, false, true},
      {"level 1 after level 0, stock: row 3", {1, 0, 1}, false, true},
      {"level 1 after level 0, a video: row 1", {1, 0, 0}, true, true},
      {"level 0 replayed after completing it: C = L", {0, 0, 0}, true, false},
      {"desktop: no offer at all", {1, 0, 2, 0, Platform::kDesktop}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Play g(c.start);
    g.videoAvailable(c.video);
    g.run(2);
    EXPECT_EQ(g.shield().activeSelf(), c.shown);
    if (c.shown) {
      EXPECT_TRUE(g.obj("Canvas/Shield/ShieldNumber").activeSelf());
    }
    EXPECT_EQ(g.stockLabel(), std::to_string(c.start.stock));
    // The offer never asks for a video where a row's first conditions do not hold.
    if (c.start.platform == Platform::kDesktop) {
      EXPECT_EQ(g.ads().calls.availabilityQueries, 0);
    }
  }
}

TEST(Shield, StockOfTwoPressedArmsTheNextBallAndTheButtonComesBackAfterTheRingBreak) {
  Play g({1, 0, 2});
  ASSERT_TRUE(g.shield().activeSelf());
  g.click("Canvas/Shield");
  EXPECT_EQ(AdsScrFlags::nshield, 1);
  EXPECT_EQ(g.stockLabel(), "1");
  EXPECT_EQ(g.host->prefs().getInt(prefkeys::kNShield, 0), 1);
  EXPECT_FALSE(g.shield().activeSelf());
  EXPECT_TRUE(AdsScrFlags::ballcheck);
  EXPECT_TRUE(ButtonShieldFlags::f);
  EXPECT_EQ(ButtonShieldFlags::shieldusedcount, 1);
  EXPECT_EQ(g.ads().calls.shows, 0) << "the stock pays, no video";
  auto used = g.events("SHIELDUSED");
  ASSERT_EQ(used.size(), 1u);
  EXPECT_EQ(intProp(used[0], "level_number"), 2);
  EXPECT_EQ(intProp(used[0], "attempt_number"), 1);
  EXPECT_EQ(intProp(used[0], "ring"), 1);
  EXPECT_EQ(g.host->prefs().getInt(prefkeys::kShieldUsed, 0), 1);
  g.run(5);
  EXPECT_FALSE(g.shield().activeSelf()) << "not offered again while the shield is pending";

  g.fire();
  EXPECT_EQ(g.named("Aura(Clone)").size(), 1u) << "the next ball is shielded";
  EXPECT_FALSE(ButtonShieldFlags::f) << "the shot clears it";
  g.awaitRingBreak();
  EXPECT_FALSE(AdsScrFlags::ballcheck);
  EXPECT_TRUE(g.events("LEVELFAILED").empty());
  g.run(1);
  EXPECT_TRUE(g.shield().activeSelf()) << "stock 1 left: offered again";
}

// The ring's triggers keep catching balls after its break, so its model grows back in sight.
TEST(Shield, TheBrokenRingGrowsBackAndBreaksAgain) {
  Play g({1, 0, 2});
  GameObject& ring = g.obj("CatchRing");
  auto model = [&]() -> GameObject* {
    GameObject* m = nullptr;
    for (GameObject* c : ring.children())
      if (c->name == "Model" && c->activeSelf()) m = c;
    return m;
  };
  ObjectRef first = model();
  ASSERT_TRUE(first);
  g.click("Canvas/Shield");
  g.shieldedShot();
  EXPECT_TRUE(!first || !first->findChild("Hoop")) << "broken";
  ASSERT_TRUE(g.runUntil([&] { return model() != first; }, 60)) << "a new model appears";
  GameObject* regrown = model();
  EXPECT_LT(regrown->transform.localScale.x, 0.5f) << "it starts small";
  g.seconds(0.6);
  EXPECT_FLOAT_EQ(regrown->transform.localScale.x, 1) << "and is whole again";
  ObjectRef hoop = regrown->findChild("Hoop");
  ASSERT_TRUE(alive(hoop));
  EXPECT_TRUE(hoop->activeInHierarchy());

  // The second shield breaks the regrown ring, whose fragments fly as the first ones did.
  g.click("Canvas/Shield");
  g.shieldedShot();
  EXPECT_FALSE(alive(hoop));
  auto& parts = ring.get<Test1>()->circleparts;
  ASSERT_EQ(parts.size(), 4u);
  for (const ObjectRef& p : parts) EXPECT_EQ(p->parent(), regrown);
  EXPECT_EQ(GreenFlags::count, 2);
}

TEST(Shield, VideoClosedEarlyGivesNothingAndWatchedArmsTheShield) {
  struct Case {
    std::initializer_list<const char*> events;
    bool shielded;
  };
  for (const Case& c :
       {Case{{"opened", "closed"}, false}, Case{{"opened", "rewarded", "ended", "closed"}, true}}) {
    SCOPED_TRACE(c.shielded ? "watched" : "closed early");
    Play g({1, 0, 0});
    g.videoAvailable(true);
    g.run(1);
    ASSERT_TRUE(g.shield().activeSelf()) << "row 1";
    g.click("Canvas/Shield");
    EXPECT_EQ(g.ads().calls.shows, 1);
    EXPECT_FALSE(g.shield().activeSelf());
    EXPECT_TRUE(ButtonShieldFlags::f);
    g.video(c.events);
    EXPECT_EQ(g.events("ADDISPALAYED").size(), 1u);
    EXPECT_EQ(AdsScrFlags::ballcheck, c.shielded);
    EXPECT_FALSE(AdsScrFlags::k);
    EXPECT_EQ(AdsScrFlags::m, !c.shielded);
    EXPECT_EQ(ButtonShieldFlags::f, c.shielded) << "kept until the next shot when paid";
    EXPECT_EQ(g.engine().activeSceneIndex(), 1);
    EXPECT_FALSE(g.engine().sceneRequested());
    g.run(1);
    EXPECT_EQ(g.shield().activeSelf(), !c.shielded) << "offered again at once when early";
    if (c.shielded) {
      g.shieldedShot();
      g.run(1);
      EXPECT_TRUE(g.shield().activeSelf()) << "back after the shielded ring break";
    }
  }
}

// The shield taken while a ball flies, and that ball fails: the failure leaves the offer
// alone, and a revive video before the next shot counts as a shield video.
TEST(Shield, PressedWhileTheFailingBallFliesMakesTheReviveVideoAShieldVideo) {
  for (bool watched : {true, false}) {
    SCOPED_TRACE(watched ? "watched" : "closed early");
    Play g({1, 0, 0});
    g.videoAvailable(true);
    g.run(1);
    g.fire();
    g.click("Canvas/Shield");
    ASSERT_TRUE(ButtonShieldFlags::f);
    g.video({"opened", "closed"});  // the shield's own video, closed early: no shield
    g.click("Canvas/Shield");       // offered again; taken again before the ball fails
    ASSERT_TRUE(ButtonShieldFlags::f);
    ASSERT_TRUE(g.runUntil([&] { return !g.events("LEVELFAILED").empty(); }, 600));
    g.run(3);
    EXPECT_TRUE(BoxScriptFlags::fsh) << "the failure keeps the attempt offerable";
    g.click("Canvas/Panel/Revive");
    EXPECT_EQ(g.ads().calls.shows, 3);
    if (watched)
      g.video({"opened", "rewarded", "closed"});
    else
      g.video({"opened", "closed"});
    g.run(2);
    EXPECT_EQ(g.engine().activeSceneIndex(), 1);
    EXPECT_FALSE(g.engine().sceneRequested()) << "no reload";
    EXPECT_TRUE(g.obj("Canvas/Panel").activeInHierarchy()) << "the panel stays";
    EXPECT_EQ(AdsScrFlags::ballcheck, watched) << "case 1 arms a shield, case 2 does not";
    EXPECT_TRUE(g.events("RECOVERED").size() == 1u);
    EXPECT_EQ(GameFlags::attemptnumber, 1);
  }
}

TEST(Revive, ClosedEarlyOpensAFreshAttempt) {
  Play g({1, 0, 0});
  g.videoAvailable(true);
  g.breakNext();
  ASSERT_EQ(g.events("STARTLEVEL").size(), 1u);
  g.failAttempt();
  g.click("Canvas/Panel/Revive");
  ASSERT_EQ(g.ads().calls.shows, 1);
  auto rec = g.events("RECOVERED");
  ASSERT_EQ(rec.size(), 1u);
  EXPECT_EQ(intProp(rec[0], "ring"), 2) << "one piece broken";
  EXPECT_EQ(ButtonShieldFlags::addwatchrecovercount, 1);
  ObjectRef oldCanvas = &g.obj("Canvas");
  g.video({"opened"});
  g.video({"closed"});
  g.run(2);
  EXPECT_FALSE(alive(oldCanvas)) << "the level reopened";
  EXPECT_EQ(g.engine().activeSceneIndex(), 1);
  EXPECT_EQ(GameFlags::attemptnumber, 2);
  EXPECT_EQ(GreenFlags::count, 0);
  EXPECT_EQ(ScoreBarFlags::hit, 0);
  EXPECT_TRUE(ButtonShieldFlags::check);
  EXPECT_TRUE(g.obj("Canvas/StartText").activeSelf()) << "a fresh attempt starts on its screen";
  for (GameObject* p : g.pieces()) EXPECT_TRUE(p->activeSelf());
  g.freezeGates();
  g.breakNext();
  auto started = g.events("STARTLEVEL");
  ASSERT_EQ(started.size(), 2u) << "the fresh attempt reports its start";
  EXPECT_EQ(intProp(started[1], "attempt_number"), 2);
}

TEST(Revive, WatchedContinuesTheAttemptWithItsBrokenPiecesHidden) {
  Play g({1, 0, 0});
  g.videoAvailable(true);
  g.breakNext();
  g.breakNext();
  g.failAttempt();
  int score = ScoreBarFlags::hit;  // the miss cashed the combo at the ring
  g.click("Canvas/Panel/Revive");
  g.video({"opened", "rewarded", "ended", "closed"});
  g.run(2);
  EXPECT_EQ(g.engine().activeSceneIndex(), 1);
  EXPECT_EQ(GameFlags::attemptnumber, 1);
  EXPECT_EQ(GreenFlags::count, 2);
  EXPECT_EQ(ScoreBarFlags::hit1, 2);
  EXPECT_EQ(ScoreBarFlags::hit, score);
  EXPECT_EQ(g.obj("Canvas/ScoreTextFinal").get<TextLabel>()->text, std::to_string(score));
  EXPECT_FALSE(ButtonShieldFlags::n) << "restored";
  EXPECT_FALSE(ButtonShieldFlags::check);
  EXPECT_FALSE(g.obj("Canvas/StartText").activeSelf()) << "no start screen";
  EXPECT_FALSE(g.obj("Canvas/Menu/StartMenu").activeSelf());
  auto p = g.pieces();
  EXPECT_FALSE(p[0]->activeSelf());
  EXPECT_FALSE(p[1]->activeSelf());
  EXPECT_TRUE(p[2]->activeSelf());
  EXPECT_EQ(g.nextPiece(), p[2]) << "the next one is armed";
  EXPECT_TRUE(g.events("ADDISPALAYED").size() == 1u);
  g.freezeGates();
  g.breakNext();
  EXPECT_EQ(g.events("STARTLEVEL").size(), 1u) << "the same attempt: no new start";
  EXPECT_EQ(GreenFlags::count, 3);
}

// However many breaks the attempt had, ring breaks included, the revived level can still be
// finished.
TEST(Revive, RingBreaksInTheAttemptStillLeaveTheLevelCompletable) {
  struct Case {
    int ringBreaks;  // after one gate; level index 0 has three gates and the crate
    int hidden;
  };
  for (Case c : {Case{1, 2}, Case{3, 4}}) {
    SCOPED_TRACE(c.ringBreaks);
    Play g;
    g.videoAvailable(true);
    g.breakNext();
    for (int i = 0; i < c.ringBreaks; ++i) {
      AdsScrFlags::ballcheck = true;  // a shield, as a press of the shield button gives it
      g.shieldedShot();
    }
    ASSERT_EQ(GreenFlags::count, 1 + c.ringBreaks) << "ring breaks count";
    g.failAttempt();
    g.click("Canvas/Panel/Revive");
    g.video({"opened", "rewarded", "closed"});
    g.run(2);
    g.freezeGates();
    EXPECT_FALSE(ButtonShieldFlags::n);
    int hidden = 0;
    for (GameObject* p : g.pieces()) hidden += !p->activeSelf();
    EXPECT_EQ(hidden, c.hidden);
    // Break what is left, then land eight balls in the finish cube.
    while (g.nextPiece()) g.breakNext();
    EXPECT_TRUE(g.obj("Finish/FinishCube").get<MeshCollider>()->enabled()) << "finish armed";
    for (int ball = 0; ball < 8; ++ball) {
      g.fire();
      g.runUntil([&] { return g.balls().empty(); }, 300);
    }
    ASSERT_TRUE(g.runUntil(
        [&] {
          return g.find("Canvas/NextLevelButton") != nullptr &&
                 g.find("Canvas/NextLevelButton")->activeInHierarchy();
        },
        60 * 20));
    g.click("Canvas/NextLevelButton");
    auto finished = g.events("LEVELFINISHED");
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(intProp(finished[0], "attempt_number"), 1);
    EXPECT_EQ(intProp(finished[0], "ad_watch_recover"), 1);
    EXPECT_EQ(g.events("LEVELFAILED").size(), 1u);
  }
}

// Pointer taps, as a player or a tapping bot gives them: one tap is one press however long the
// finger stays down, and the panel takes a press from every tap while it is up (ten seconds of
// game time). The presses count for the level, so a countdown restart carries them into the
// next failure's report.
TEST(Revive, EveryTapOnTheButtonIsOnePress) {
  for (int holdFrames : {1, 40}) {
    SCOPED_TRACE(holdFrames);
    Play g({1, 0, 0});
    g.failAttempt();
    ScreenRect r = g.engine().system<UiSystem>()->screenRectOf(g.obj("Canvas/Panel/Revive"));
    g.script().pointerAt(g.frame() + 1, {r.x + r.w / 2, r.y + r.h / 2});
    for (int tap = 1; tap <= 3; ++tap) {
      g.script().holdFrom(g.frame() + 1, true);
      g.script().holdFrom(g.frame() + 1 + holdFrames, false);
      g.run(holdFrames + 20);
      EXPECT_EQ(g.events("RECOVERED").size(), static_cast<size_t>(tap));
      EXPECT_EQ(ButtonShieldFlags::addwatchrecovercount, tap);
    }
    ASSERT_TRUE(g.obj("Canvas/Panel").activeInHierarchy()) << "no video: the panel stays";
    ObjectRef failedCanvas = &g.obj("Canvas");
    ASSERT_TRUE(g.runUntil([&] { return !alive(failedCanvas); }, 600)) << "countdown restart";
    g.run(2);
    g.freezeGates();
    g.failAttempt();
    auto failed = g.events("LEVELFAILED");
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(intProp(failed[0], "ad_watch_recover"), 0);
    EXPECT_EQ(intProp(failed[1], "ad_watch_recover"), 3);
  }
}

TEST(Shield, SixteenthPressLeavesTheCountAtFifteen) {
  Play g({1, 0, 0, 14});
  EXPECT_EQ(ButtonShieldFlags::duck, 14);
  g.failAttempt();
  g.click("Canvas/Panel/Revive");  // the 15th
  EXPECT_EQ(ButtonShieldFlags::duck, 15);
  EXPECT_EQ(g.host->prefs().getInt(prefkeys::kShieldUsed, 0), 15);
  g.click("Canvas/Panel/Revive");  // the 16th
  EXPECT_EQ(ButtonShieldFlags::duck, 15);
  EXPECT_EQ(g.host->prefs().getInt(prefkeys::kShieldUsed, 0), 15);
  EXPECT_EQ(ButtonShieldFlags::addwatchrecovercount, 2) << "both presses still count";
  EXPECT_EQ(g.events("RECOVERED").size(), 2u);
  EXPECT_EQ(g.ads().calls.shows, 0) << "no video available, nothing else happens";
}

TEST(Shield, APendingShieldSurvivesAFailureAndARestart) {
  Play g({1, 0, 1});
  g.fire();
  // Taken while the ball that broke nothing is on its way back.
  ASSERT_TRUE(g.runUntil([] { return Test1Flags::checkball1; }, 300));
  g.click("Canvas/Shield");
  ASSERT_TRUE(AdsScrFlags::ballcheck);
  ASSERT_TRUE(g.runUntil([&] { return !g.events("LEVELFAILED").empty(); }, 600));
  EXPECT_TRUE(AdsScrFlags::ballcheck);
  g.run(3);
  g.click("Canvas/Panel/Restart");
  g.run(2);
  EXPECT_EQ(GameFlags::attemptnumber, 2);
  EXPECT_TRUE(AdsScrFlags::ballcheck);
  g.freezeGates();
  g.fire();
  EXPECT_EQ(g.named("Aura(Clone)").size(), 1u) << "the first shot is shielded";
  g.awaitRingBreak();
  EXPECT_FALSE(AdsScrFlags::ballcheck);
  EXPECT_EQ(g.events("LEVELFAILED").size(), 1u);
}

// The cannon shows a ready shield from the press that earns it until the ball it protects
// leaves the barrel; a shield taken while a missed ball flies back shows at once, and comes back on
// the new attempt's cannon after a failure and a restart.
TEST(ShieldMark, OnTheCannonFromTheMomentItIsEarnedUntilTheShieldedBallLeaves) {
  Play g({1, 0, 2});
  const ShieldMark& mark = *g.obj("ShieldMark").get<ShieldMark>();
  EXPECT_FALSE(mark.shown()) << "no shield yet";
  g.click("Canvas/Shield");
  g.run(1);
  ASSERT_TRUE(mark.shown());
  GameObject& cannon = *g.engine().findWithTag("cannon");
  gametest::expectNear(mark.mark->transform.position(), cannon.transform.position() + mark.offset);
  g.fire();
  EXPECT_EQ(g.named("Aura(Clone)").size(), 1u);
  EXPECT_FALSE(mark.shown()) << "the shield rides with its ball";
  g.awaitRingBreak();
  g.run(2);
  EXPECT_FALSE(mark.shown()) << "used up";

  Play h({1, 0, 2});
  const ShieldMark& mark2 = *h.obj("ShieldMark").get<ShieldMark>();
  h.fire();  // a plain ball that misses and is thrown back
  ASSERT_TRUE(h.runUntil([] { return Test1Flags::checkball1; }, 300));
  h.click("Canvas/Shield");
  h.run(1);
  EXPECT_TRUE(mark2.shown()) << "earned while the missed ball flies back";
  ASSERT_TRUE(h.runUntil([&] { return !h.events("LEVELFAILED").empty(); }, 600));
  h.run(3);
  EXPECT_FALSE(mark2.shown()) << "the burst cannon shows nothing";
  h.click("Canvas/Panel/Restart");
  h.run(3);
  EXPECT_TRUE(h.obj("ShieldMark").get<ShieldMark>()->shown()) << "still pending after the restart";
}

// The ads information opens from the shield button's "?" and closes on its cross; NextL and
// restartCurrentScene, which no button of the levels runs, do what they say.
TEST(Shield, InformationPanelNextLevelAndBackToLevelOne) {
  Play g({1, 0, 2});
  GameObject& info = g.obj("Canvas/AdsInformation");
  EXPECT_FALSE(info.activeSelf()) << "hidden at start";
  g.click("Canvas/Shield/Info");
  EXPECT_TRUE(info.activeSelf());
  EXPECT_EQ(AdsScrFlags::nshield, 2) << "the \"?\" takes no shield";
  g.click("Canvas/AdsInformation/Card/Close");
  EXPECT_FALSE(info.activeSelf());

  auto call = [&](const char* op) {
    auto* bs = g.obj("Canvas").get<ButtonShield>();
    ASSERT_NE(bs, nullptr);
    ASSERT_TRUE(bs->classInfo().call(*bs, op));
    g.run(2);
  };
  call("NextL");
  EXPECT_EQ(g.engine().activeSceneIndex(), 2);
  g.breakNext();
  ASSERT_GT(ScoreBarFlags::hit, 0);
  GameFlags::attemptnumber = 3;
  call("restartCurrentScene");
  EXPECT_EQ(g.engine().activeSceneIndex(), 0);
  EXPECT_EQ(g.engine().scene().name(), "Level1");
  EXPECT_EQ(ScoreBarFlags::hit, 0);
  EXPECT_EQ(GreenFlags::count, 0);
  EXPECT_EQ(g.obj("Canvas/ScoreTextFinal").get<TextLabel>()->text, "0");
  EXPECT_EQ(GameFlags::attemptnumber, 3) << "untouched";
}

// One set of handlers at a time: the old level's set goes with its scene.
TEST(AdService, ASceneSwitchWithdrawsTheHandlers) {
  Play g({1, 0, 0});
  EXPECT_EQ(g.ads().handlerSets(), 1u);
  for (int i = 0; i < 3; ++i) {
    g.engine().requestScene(i % 2 ? 2 : 0);
    g.run(2);
    EXPECT_EQ(g.ads().handlerSets(), 1u);
  }
  ASSERT_EQ(g.engine().activeSceneIndex(), 0);
  g.video({"opened"});
  auto shown = g.events("ADDISPALAYED");
  ASSERT_EQ(shown.size(), 1u) << "one handler answered";
  EXPECT_EQ(intProp(shown[0], "level_number"), 1) << "the open level's";
  g.step("ad", "clicked");
  EXPECT_EQ(g.events("REWARDEDCLICKED").size(), 1u);
}

// Start-up at every level load, the advertising id answered later, the pause notice, and the
// plugin's messages by their first matching text.
TEST(AdService, StartUpPauseAndPluginMessages) {
  Play g({1, 0, 0});
  const AdCalls& calls = g.ads().calls;
  ASSERT_GE(calls.inits.size(), 2u) << "boot scene and level";
  EXPECT_EQ(calls.inits.back(), g.engine().services().settings.get("ad_key"));
  EXPECT_EQ(calls.inits.back().size(), 8u);
  EXPECT_TRUE(calls.consent);
  EXPECT_EQ(calls.userId, g.host->device().advertisingId());

  // The id comes back between frames, after the load that asked for it.
  g.ads().calls.userId.clear();
  g.engine().loadSceneNow(1);
  EXPECT_TRUE(calls.userId.empty()) << "asynchronous";
  g.run(1);
  EXPECT_EQ(calls.userId, g.host->device().advertisingId());

  g.engine().setPaused(true);
  g.engine().setPaused(false);
  ASSERT_GE(calls.pauses.size(), 2u);
  EXPECT_EQ(calls.pauses[calls.pauses.size() - 2], true);
  EXPECT_EQ(calls.pauses.back(), false);

  // "DISPLAYEDREWARDED" logs the display without touching the opened handler's flags.
  g.step("ad_message", "ironsource: DISPLAYEDREWARDED placement");
  EXPECT_EQ(g.events("ADDISPALAYED").size(), 1u);
  EXPECT_TRUE(AdsScrFlags::rewflag);
  g.step("ad_message", "something else entirely");
  EXPECT_EQ(g.events("ADDISPALAYED").size(), 1u);

  // A revive video: "USERCLOSEDEARLY" turns a paid video into an early close, and only the
  // first matching text of a message acts.
  g.failAttempt();
  g.videoAvailable(true);
  g.click("Canvas/Panel/Revive");
  g.video({"opened", "rewarded"});
  g.step("ad_message", "USERCLOSEDEARLY and VIDEOSTOPPED");  // VIDEOSTOPPED is tested first
  g.step("ad_message", "USERCLOSEDEARLY");
  g.step("ad_message", "HIDDENREWARDED");  // the close procedure, without a closed event
  g.run(2);
  EXPECT_EQ(GameFlags::attemptnumber, 2) << "handled as closed early: a fresh attempt";
  EXPECT_FALSE(AdsScrFlags::rewflag) << "only a closed event re-arms the report";
}

TEST(AdService, ScriptStepsAreCheckedWhenTheScriptLoads) {
  for (const char* bad :
       {R"([{"frame": 1, "ad": "shown"}])", R"([{"frame": 1, "ad": 3}])",
        R"([{"frame": 1, "ad_available": "yes"}])", R"([{"frame": 1, "ad_message": null}])"}) {
    World w;
    try {
      w.script().load(nlohmann::json::parse(bad), "run.json");
      ADD_FAILURE() << bad << " was accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("run.json: /0: expected"), std::string::npos)
          << e.what();
    }
  }
}

}  // namespace
}  // namespace salvo
