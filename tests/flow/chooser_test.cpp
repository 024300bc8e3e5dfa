// The cannon chooser and the unlock milestones on the real levels: the stored design, the
// chooser's cameras and canvases, the arrows, choosing, the captions and locks, the
// announcements, the erase behind its confirmation, and the failure counter across runs.
#include <gtest/gtest.h>

#include "cannon/cannon_button_block.h"
#include "cannon/cannon_script.h"
#include "flow/pref_keys.h"
#include "flow_support.h"
#include "platform/device/device.h"

namespace salvo::flowtest {
namespace {

// Captions are compared as whole strings, so the font tags count as well as the words. The number
// stands in its own font run, and a change to either font name in the scene breaks the match even
// if the visible text is the same.
constexpr const char* kReach2 =
    "<font=\"NotoSansDisplay-Bold SDF\">REACH LEVEL <font=\"KremlinKommisar SDF\">2";
// Here the sentence goes on after the number, so a third tag switches back to the first font. The
// reach captions end on the number and need no such tag.
constexpr const char* kLose30 =
    "<font=\"NotoSansDisplay-Bold SDF\">LOSE <font=\"KremlinKommisar SDF\">30"
    "<font=\"NotoSansDisplay-Bold SDF\"> TIMES";
constexpr const char* kShield15 =
    "<font=\"NotoSansDisplay-Bold SDF\">USE SHIELD <font=\"KremlinKommisar SDF\">15"
    "<font=\"NotoSansDisplay-Bold SDF\"> TIMES";
constexpr const char* kReach19 =
    "<font=\"NotoSansDisplay-Bold SDF\">REACH LEVEL <font=\"KremlinKommisar SDF\">19";

// Each test stores keys, starts a run with play() or boot(), and then works the screen through
// click(), so what it checks has passed through the same input path as a press. The small readers
// below look objects up again on each call, which keeps them valid after a scene change or a
// replaced cannon.
class Chooser : public FlowTest {
 protected:
  // A run on level index `index` with these keys stored beforehand.
  void play(int index, std::map<std::string, int> stored = {}, HostOptions o = {}) {
    // The keys go in between start() and boot(), because the run reads them as it comes up. Keys
    // saved by an earlier play() in the same test remain unless they are overwritten here, so a
    // loop over cases has to store each key it depends on.
    start(o);
    // Replaces any "Last_Level" the caller passed. The index counts from zero, so index 4 is the
    // level reported as 5.
    stored["Last_Level"] = index;
    for (auto& [k, v] : stored) host().prefs().setInt(k, v);
    host().prefs().save();
    // A failed ASSERT returns from this helper only. The calling test carries on, so the first
    // failure reported is the one to read.
    ASSERT_TRUE(host().boot());
    host().runFrames(2);
    ASSERT_EQ(engine().activeSceneIndex(), index);
  }
  // All four designs already seen: nothing is announced and the camera stays where it is put.
  static std::map<std::string, int> seen(std::map<std::string, int> more = {}) {
    // emplace keeps an entry that is already there, so a caller that passes its own "f1" wins over
    // the 1 given here.
    for (const char* k : {"f1", "f2", "f3", "f4"}) more.emplace(k, 1);
    return more;
  }

  // The click is booked for the next frame and exactly that frame is run, so its direct effects
  // can be checked on return. Anything that settles a frame later needs another runFrames(1) in
  // the test.
  void click(const std::string& path) {
    host().script().clickAt(engine().frameCount() + 1, path);
    host().runFrames(1);
  }
  void open() { click("Canvas/Menu/StartMenu/CannonType"); }
  void right(int n = 1) {
    for (int i = 0; i < n; ++i) click("CanvasCannon/rightarrow");
  }

  Camera& mainCam() { return *obj("Main Camera").get<Camera>(); }
  Camera& chooserCam() { return *obj("ChooseCannon/SecondCamera").get<Camera>(); }
  // The stops lie 20 apart along z, from -80 for the first design to 0 for the fifth. Stop 3,
  // counted from zero, is -80 + 20 * 3 = -20.
  float stop() { return obj("ChooseCannon/SecondCamera").transform.position().z; }
  Button& choose() { return *obj("CanvasCannon/ChooseButton").get<Button>(); }
  std::string caption() { return label("CanvasCannon/InfoText"); }
  // Not the plain opposite of isClosed(): each checks both cameras and both canvases, so a
  // half-finished switch, say both canvases shown, fails the two of them.
  bool isOpen() {
    return !mainCam().enabled() && chooserCam().enabled() && !shown("Canvas") &&
           shown("CanvasCannon");
  }
  bool isClosed() {
    return mainCam().enabled() && !chooserCam().enabled() && shown("Canvas") &&
           !shown("CanvasCannon");
  }
  bool marker() { return shown("Canvas/Menu/StartMenu/CannonType/NewCannon"); }
  // Which of the five display animations play, in stop order.
  std::vector<bool> playing() {
    // Objects are named Stop1 to Stop5 but the result counts from zero, so entry 0 belongs to
    // Stop1. That matches the index only() takes.
    std::vector<bool> out;
    for (int i = 1; i <= 5; ++i)
      out.push_back(obj("ChooseCannon/Stops/Stop" + std::to_string(i) + "/Display")
                        .get<Animator>()
                        ->enabled());
    return out;
  }
  // The live cannons of the level.
  std::vector<GameObject*> cannons() { return engine().findAllWithTag("cannon"); }
  std::vector<RecordedEvent> events(const std::string& name) {
    std::vector<RecordedEvent> out;
    for (auto& e : host().events())
      if (e.name == name) out.push_back(e);
    return out;
  }
};

// The expected value for playing(): true at one stop and false elsewhere, or all false for -1. The
// index must not exceed 4, since operator[] does no range check.
std::vector<bool> only(int stopIndex) {
  std::vector<bool> v(5, false);
  if (stopIndex >= 0) v[static_cast<size_t>(stopIndex)] = true;
  return v;
}

TEST_F(Chooser, FirstRunStoresTheDefaultDesignAndStartsClosed) {
  boot();
  // at() throws when the key is missing, so this checks that the key was written as well as its
  // value. A read that fell back to 0 would hide the difference.
  EXPECT_EQ(saved().at("CannonId"), 0) << "written back at once";
  auto cs = cannons();
  ASSERT_EQ(cs.size(), 1u);
  EXPECT_EQ(cs[0]->name, "Cannon(Clone)");
  EXPECT_TRUE(isClosed());
  EXPECT_EQ(stop(), -80);
  EXPECT_FALSE(marker()) << "level 1, nothing earned";
  EXPECT_EQ(playing(), only(-1)) << "no display animation plays while closed";
  EXPECT_FALSE(shown("CanvasCannon/leftarrow"));
}

TEST_F(Chooser, EveryDesignIsCreatedFromItsStoredId) {
  // Indexed by stored id. The template numbers skip 2, so id 2 is "cannon3" and a name can't be
  // worked out from its id.
  const char* names[] = {"Cannon(Clone)", "cannon1(Clone)", "cannon3(Clone)", "cannon4(Clone)",
                         "cannon5(Clone)"};
  for (int id = 0; id < 5; ++id) {
    SCOPED_TRACE(id);
    play(0, {{"CannonId", id}});
    auto cs = cannons();
    ASSERT_EQ(cs.size(), 1u);
    EXPECT_EQ(cs[0]->name, names[id]);
    EXPECT_NE(cs[0]->get<CannonScript>(), nullptr);
    EXPECT_TRUE(CannonScriptFlags::check5) << "its start armed the latch";
  }
  // A damaged value plays the default design, says so, and is left for a choice to replace.
  log::clearRecent();
  // 9 lies outside the ids 0 to 4. Unlike a missing key, which is written back as 0, the bad value
  // is still stored after the run.
  play(0, {{"CannonId", 9}});
  ASSERT_EQ(cannons().size(), 1u);
  EXPECT_EQ(cannons()[0]->name, "Cannon(Clone)");
  ASSERT_FALSE(log::recent().empty());
  EXPECT_NE(log::recent().front().find("\"CannonId\" 9"), std::string::npos);
  EXPECT_EQ(saved().at("CannonId"), 9);
}

TEST_F(Chooser, OpeningLogsAndArrowsShowOnlyWhereTheyLead) {
  play(4, seen());
  open();
  EXPECT_TRUE(isOpen());
  auto clicks = events("CANNONCLICK");
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].props.items.size(), 1u);
  EXPECT_EQ(std::get<int>(clicks[0].props.items[0].second), 5);
  EXPECT_EQ(clicks[0].props.items[0].first, "level_number");

  struct Expect {
    float z;
    bool left, right;
    const char* name;
  };
  for (Expect e : {Expect{-80, false, true, "CLASSIC"}, Expect{-60, true, true, "CIRCUS"},
                   Expect{-40, true, true, "DONUT"}, Expect{-20, true, true, "DUCK"},
                   Expect{0, true, false, "PIGGY"}}) {
    SCOPED_TRACE(e.z);
    // One more frame lets the name and arrows catch up with the camera before they are read.
    host().runFrames(1);
    EXPECT_EQ(stop(), e.z);
    EXPECT_EQ(label("CanvasCannon/Name"), e.name);
    EXPECT_EQ(shown("CanvasCannon/leftarrow"), e.left);
    EXPECT_EQ(shown("CanvasCannon/rightarrow"), e.right);
    // The last stop has no right arrow, so the walk ends there and the left arrow is tried from z
    // = 0.
    if (e.right) right();
  }
  click("CanvasCannon/leftarrow");
  EXPECT_EQ(stop(), -20);
}

TEST_F(Chooser, ArrowsVibrateOnAndroidOnlyWithVibrationOn) {
  struct Case {
    Platform platform;
    int vibr;  // stored "Vibr": 1 = off
    size_t calls;
  };
  for (Case c : {Case{Platform::kAndroid, 0, 2}, Case{Platform::kAndroid, 1, 0},
                 Case{Platform::kDesktop, 0, 0}}) {
    SCOPED_TRACE(static_cast<int>(c.platform) * 10 + c.vibr);
    HostOptions o;
    o.platform = c.platform;
    play(0, seen({{"Vibr", c.vibr}}), o);
    open();
    // Counted after opening, so only the two arrow presses below are measured: one call each gives
    // the 2 expected on Android with "Vibr" at 0.
    size_t before = host().device().vibrations().size();
    right();
    click("CanvasCannon/leftarrow");
    const auto& v = host().device().vibrations();
    ASSERT_EQ(v.size() - before, c.calls);
    for (size_t i = before; i < v.size(); ++i) {
      EXPECT_EQ(v[i].kind, "vibrate");
      EXPECT_EQ(v[i].ms, 20);
    }
  }
}

TEST_F(Chooser, ChoosingReplacesTheCannonStoresAndStaysAtTheStop) {
  // Index 1 is level 2, the first level on which the striped design can be chosen.
  play(1, seen());
  ObjectRef before = cannons().at(0);
  open();
  right();
  ASSERT_EQ(stop(), -60);
  click("CanvasCannon/ChooseButton");
  EXPECT_TRUE(isClosed());
  EXPECT_EQ(saved().at("CannonId"), 1) << "stored at once";
  // Closing and storing are checked on the frame of the click, but the swap is checked one frame
  // later, when the old cannon must be gone and a single new one left.
  host().runFrames(1);
  EXPECT_FALSE(alive(before));
  ASSERT_EQ(cannons().size(), 1u);
  EXPECT_EQ(cannons()[0]->name, "cannon1(Clone)");
  EXPECT_TRUE(CannonScriptFlags::check5) << "the new cannon armed the latch";
  auto sel = events("SELECTCANNON");
  ASSERT_EQ(sel.size(), 1u);
  ASSERT_EQ(sel[0].props.items.size(), 2u);
  EXPECT_EQ(sel[0].props.items[0].first, "level_number");
  EXPECT_EQ(std::get<int>(sel[0].props.items[0].second), 2);
  EXPECT_EQ(sel[0].props.items[1].first, "cannon_type");
  EXPECT_EQ(std::get<std::string>(sel[0].props.items[1].second), "stripedcannon");

  // Reopening shows the chosen design; closing always goes back to the first stop.
  EXPECT_EQ(stop(), -60);
  open();
  EXPECT_EQ(stop(), -60);
  EXPECT_TRUE(shown("CanvasCannon/InUse")) << "marks the design in play";
  right();
  EXPECT_FALSE(shown("CanvasCannon/InUse"));
  // Leaving by this button resets the camera to -80, while leaving by choosing kept it at -60.
  click("CanvasCannon/CloseButton");
  EXPECT_TRUE(isClosed());
  EXPECT_EQ(stop(), -80);
  EXPECT_EQ(cannons()[0]->name, "cannon1(Clone)") << "closing chooses nothing";

  // The next level is loaded with the chosen design.
  openScene(2);
  EXPECT_EQ(cannons().at(0)->name, "cannon1(Clone)");
}

TEST_F(Chooser, ChoosingTheSameDesignStillReplacesAndLogs) {
  boot();
  // Both rounds choose the design already in play. The reference is taken afresh each time, so the
  // second round proves that the replacement is itself replaced.
  for (int i = 0; i < 2; ++i) {
    ObjectRef before = cannons().at(0);
    open();
    click("CanvasCannon/ChooseButton");
    host().runFrames(1);
    EXPECT_FALSE(alive(before));
    ASSERT_EQ(cannons().size(), 1u);
    EXPECT_EQ(cannons()[0]->name, "Cannon(Clone)");
  }
  EXPECT_EQ(events("SELECTCANNON").size(), 2u);
  EXPECT_EQ(saved().at("CannonId"), 0);
}

TEST_F(Chooser, LockedDesignCannotBeChosen) {
  boot();
  open();
  right();
  ASSERT_FALSE(choose().interactable);
  EXPECT_TRUE(shown("CanvasCannon/ChooseButton/Lock")) << "the lock look";
  EXPECT_FALSE(shown("CanvasCannon/ChooseButton/Label"));
  // The click lands on a button that is not interactable. The chooser must stay open, log nothing
  // and leave the stored id at the 0 written on start.
  click("CanvasCannon/ChooseButton");
  EXPECT_TRUE(isOpen());
  EXPECT_TRUE(events("SELECTCANNON").empty());
  EXPECT_EQ(saved().at("CannonId"), 0);
  click("CanvasCannon/leftarrow");
  EXPECT_TRUE(choose().interactable);
  // The button unlocks on the frame of the arrow press, whereas its lock look is checked one frame
  // on.
  host().runFrames(1);
  EXPECT_FALSE(shown("CanvasCannon/ChooseButton/Lock"));
}

// Each stop as the milestones leave it, with every design already seen.
TEST_F(Chooser, StopsLockAndCaptionByTheirMilestones) {
  struct Case {
    const char* what;
    int index;       // level index
    int failed;      // stored "levelfailednumber"
    int shieldused;  // stored "shieldused"
    int stop;        // 0 to 4
    bool unlocked;
    const char* caption;
  };
  // The rows sit on either side of each threshold: 29 and 30 failures, 14 and 15 shields, levels
  // 18 and 19. Level captions go blank once met, while the two counter captions stay.
  const Case cases[] = {
      {"default on level 1", 0, 0, 0, 0, true, ""},
      {"striped on level 1", 0, 0, 0, 1, false, kReach2},
      {"striped on level 2", 1, 0, 0, 1, true, ""},
      {"donut after 29 failures", 0, 29, 0, 2, false, kLose30},
      {"donut after 30 failures", 0, 30, 0, 2, true, kLose30},
      {"duck after 14 shields", 0, 0, 14, 3, false, kShield15},
      {"duck after 15 shields", 0, 0, 15, 3, true, kShield15},
      {"pig on level 18", 17, 0, 0, 4, false, kReach19},
      {"pig on level 19", 18, 0, 0, 4, true, ""},
      {"pig on level 100", 99, 0, 0, 4, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both counters are stored in every case, zeros included, so that no count is carried over
    // from the case before.
    play(c.index, seen({{"levelfailednumber", c.failed}, {"shieldused", c.shieldused}}));
    ButtonShieldFlags::duck = c.shieldused;  // as the shield button's start reads it
    open();
    right(c.stop);
    host().runFrames(1);
    EXPECT_EQ(stop(), -80 + 20 * c.stop);
    EXPECT_EQ(choose().interactable, c.unlocked);
    EXPECT_EQ(caption(), c.caption);
    EXPECT_EQ(playing(), only(c.stop));
    EXPECT_FALSE(marker());
  }
}

TEST_F(Chooser, ReachingLevelTwoAnnouncesTheStripedDesignUntilItIsSeen) {
  play(1);
  EXPECT_TRUE(marker());
  EXPECT_EQ(stop(), -60) << "held at the new design while closed";
  // -12345 is what pref() gives for a key that is not stored, so the announcement alone has not
  // marked the design as seen.
  EXPECT_EQ(pref("f1"), -12345);
  open();
  EXPECT_EQ(stop(), -60) << "the chooser opens on the new design";
  EXPECT_TRUE(choose().interactable);
  EXPECT_EQ(caption(), "");
  EXPECT_EQ(saved().at("f1"), 1);
  EXPECT_FALSE(marker());
  EXPECT_EQ(playing(), only(1));
  click("CanvasCannon/CloseButton");
  // Several frames, because a design still pending would pull the closed camera back to -60.
  host().runFrames(5);
  EXPECT_EQ(stop(), -80) << "no longer held";

  // A new run on the next level: nothing pending.
  play(2);
  EXPECT_FALSE(marker());
  EXPECT_EQ(stop(), -80);
}

TEST_F(Chooser, TwoMilestonesAtOnceSettleOneAFrame) {
  // Index 18 is level 19, which meets the level 2 and level 19 milestones together. With no seen
  // flags stored, both are pending.
  play(18);
  EXPECT_TRUE(marker());
  EXPECT_EQ(stop(), 0) << "the last pending one in table order holds the camera";
  open();  // the first open frame acknowledges the pig
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(saved().count("f1"), 0u);
  EXPECT_EQ(saved().at("f4"), 1);
  host().runFrames(1);  // the next moves to the striped design and acknowledges it
  EXPECT_EQ(stop(), -60);
  EXPECT_EQ(saved().at("f1"), 1);
  // With nothing left pending the camera must rest at the last design announced, not jump back to
  // the pig or the first stop.
  host().runFrames(10);
  EXPECT_EQ(stop(), -60);
  EXPECT_FALSE(marker());
  EXPECT_EQ(playing(), only(1));
}

TEST_F(Chooser, CounterMilestonesAnnounceToo) {
  play(0, {{"levelfailednumber", 30}, {"shieldused", 15}});
  ButtonShieldFlags::duck = 15;
  // The shield count is set after the run has started, so a frame is needed before the marker and
  // camera reflect it. Of the two pending designs the duck at -20 comes later in the table than
  // the donut at -40 and takes the camera first.
  host().runFrames(1);
  EXPECT_TRUE(marker());
  EXPECT_EQ(stop(), -20);
  open();
  EXPECT_EQ(saved().at("f3"), 1);
  EXPECT_EQ(caption(), kShield15) << "counter captions stay once unlocked";
  host().runFrames(1);
  EXPECT_EQ(stop(), -40);
  EXPECT_EQ(saved().at("f2"), 1);
  EXPECT_EQ(caption(), kLose30);
  EXPECT_FALSE(marker());
}

TEST_F(Chooser, AfterTheWrapToLevelOneLevelDesignsLockAgainButTheChoiceStays) {
  // The stored pig design is still created on level 1, although the pig's own stop is locked
  // there: the lock governs choosing, not what is already stored.
  play(0, seen({{"CannonId", 4}, {"checklevel", 100}}));
  ASSERT_EQ(cannons().at(0)->name, "cannon5(Clone)");
  open();
  right(4);
  host().runFrames(1);
  EXPECT_FALSE(choose().interactable);
  EXPECT_EQ(caption(), kReach19);
  click("CanvasCannon/leftarrow");
  EXPECT_EQ(saved().at("f4"), 1) << "the seen flag stays";
  // Together with the press above this makes three steps left, from stop 4 to stop 1, the striped
  // design at -60.
  for (int i = 0; i < 2; ++i) click("CanvasCannon/leftarrow");
  host().runFrames(1);
  EXPECT_FALSE(choose().interactable);
  EXPECT_EQ(caption(), kReach2);
  EXPECT_EQ(cannons().at(0)->name, "cannon5(Clone)");
}

// No press anywhere in the open chooser fires: every control, the captions and the view
// itself are under an element tagged "Settings".
TEST_F(Chooser, PressesInTheOpenChooserNeverFire) {
  boot();
  open();
  auto* ui = engine().system<UiSystem>();
  // Four fixed screen points, to which the loop adds the centre of each control and text. The
  // first one is also used for the long press further down.
  std::vector<Vec2> points{{270, 480}, {30, 30}, {510, 930}, {270, 900}};
  for (const char* path :
       {"CanvasCannon/leftarrow", "CanvasCannon/rightarrow", "CanvasCannon/ChooseButton",
        "CanvasCannon/CloseButton", "CanvasCannon/InfoText", "CanvasCannon/Title"}) {
    ScreenRect r = ui->screenRectOf(obj(path));
    points.push_back({r.x + r.w / 2, r.y + r.h / 2});
  }
  right();  // both arrows shown
  for (Vec2 p : points) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    auto hits = ui->raycast(p);
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits.front()->tag, "Settings") << hits.front()->path();
  }
  // A press held for 20 frames and then released covers a shot on press, during the hold and on
  // release. The latch would have dropped if a ball had left.
  host().script().pointerAt(engine().frameCount() + 1, points[0]);
  host().script().holdFrom(engine().frameCount() + 1, true);
  host().runFrames(20);
  host().script().holdFrom(engine().frameCount() + 1, false);
  host().runFrames(1);
  EXPECT_TRUE(CannonScriptFlags::check5) << "no ball left";
  EXPECT_TRUE(obj("Canvas/Menu/StartMenu").activeSelf()) << "the start screen waits behind";
  // Back on the start screen, the chooser's own button does not fire either.
  click("CanvasCannon/CloseButton");
  ScreenRect r = ui->screenRectOf(obj("Canvas/Menu/StartMenu/CannonType"));
  EXPECT_EQ(ui->raycast({r.x + r.w / 2, r.y + r.h / 2}).front()->tag, "Settings");
}

TEST_F(Chooser, EraseAsksFirstThenWipesEveryKey) {
  play(5, seen({{"CannonId", 3}, {"nshield", 4}, {"Record", 300}, {"Mute", 1}}));
  // A copy of the whole store, so the comparisons below catch a change to any key, not just the
  // ones set here.
  auto before = saved();
  click("Canvas/Menu/SettingsMenu/ResetProgress");
  EXPECT_TRUE(shown("Canvas/ResetConfirm"));
  EXPECT_EQ(saved(), before) << "one press only asks";
  click("Canvas/ResetConfirm/Card/Keep");
  EXPECT_FALSE(shown("Canvas/ResetConfirm"));
  EXPECT_EQ(saved(), before);

  click("Canvas/Menu/SettingsMenu/ResetProgress");
  click("Canvas/ResetConfirm/Card/Erase");
  EXPECT_FALSE(shown("Canvas/ResetConfirm"));
  EXPECT_TRUE(saved().empty());
  EXPECT_EQ(engine().activeSceneIndex(), 5) << "the level is not reloaded";
  // Erasing touches the stored keys only; the cannon in play keeps its design until the next level
  // start.
  EXPECT_EQ(cannons().at(0)->name, "cannon4(Clone)");

  // The next level start reads the keys afresh: the default design, stored again.
  openScene(6);
  EXPECT_EQ(cannons().at(0)->name, "Cannon(Clone)");
  EXPECT_EQ(saved().at("CannonId"), 0);
  EXPECT_EQ(saved().count("f1"), 0u);
}

// Each real design template fires down the range from its own spawn point and bursts into the
// colour of its design.
TEST_F(Chooser, EveryDesignFiresDownTheRangeAndBurstsInItsColour) {
  struct Case {
    int id;
    Vec3 spawn;
    Color burst;
  };
  const Case cases[] = {
      {0, {0, 3, -35}, {0.14f, 0.14f, 0.14f, 1}}, {1, {0, 3, -35}, {0.75f, 0.15f, 0.15f, 1}},
      {2, {0, 3, -30}, {0.49f, 0.24f, 0.15f, 1}}, {3, {0, 3, -35}, {1, 0.6f, 0, 1}},
      {4, {0, 2.3f, -35}, {1, 0.46f, 0.84f, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    play(0, {{"CannonId", c.id}});
    GameObject* cannon = cannons().at(0);
    host().script().pointerAt(engine().frameCount() + 1, {270, 700});
    host().script().holdFrom(engine().frameCount() + 1, true);
    // The release is booked for the second frame, but only one frame runs before the ball is
    // checked. That keeps the flight to a single tick; the release is played out in the later
    // runFrames(3).
    host().script().holdFrom(engine().frameCount() + 2, false);
    host().runFrames(1);
    GameObject* ball = engine().find("CannonBall(Clone)");
    ASSERT_NE(ball, nullptr);
    Vec3 at = ball->transform.position();
    EXPECT_NEAR(at.x, c.spawn.x, 1e-4f);
    EXPECT_NEAR(at.y, c.spawn.y, 1e-4f);
    // A ball at speed 45 has moved 45 * kTick along z by the time it is seen, so its start is
    // checked through that offset, while x and y must still equal the spawn point.
    EXPECT_NEAR(at.z, c.spawn.z + 45 * Engine::kTick, 1e-3f) << "one tick of flight";
    Vec3 v = ball->get<Rigidbody>()->velocity();
    EXPECT_NEAR(v.z, 45, 1e-3f) << "down the range, whichever way the model faces";
    EXPECT_NEAR(v.x, 0, 1e-3f);
    EXPECT_NEAR(v.y, 0, 1e-3f);

    // A returned copy at the cannon: the failure trigger of the design's own template.
    Test1Flags::checkball1 = true;
    GameObject* copy = engine().createSphere();
    copy->transform.localPosition = {0, 3, -35};
    // Without gravity the copy stays at the cannon for the frames it takes the trigger to notice
    // it.
    copy->add<Rigidbody>()->setUseGravity(false);
    host().runFrames(3);
    ASSERT_EQ(events("LEVELFAILED").size(), 1u);
    // The cannon is switched off rather than destroyed, which is why the pointer taken before the
    // shot can still be read.
    EXPECT_FALSE(cannon->activeSelf()) << "burst";
    auto cubes = engine().findAllWithTag("cube");
    ASSERT_EQ(cubes.size(), 27u);
    Color got = cubes[0]->get<MeshRenderer>()->color;
    EXPECT_NEAR(got.r, c.burst.r, 1e-4f);
    EXPECT_NEAR(got.g, c.burst.g, 1e-4f);
    EXPECT_NEAR(got.b, c.burst.b, 1e-4f);
  }
}

// A failure adds to the count stored by earlier runs, up to 30.
TEST_F(Chooser, FailureCounterCarriesAcrossRuns) {
  struct Case {
    int stored, after;
  };
  // The cases cover a first failure, the step onto the limit and a count already at it: 0 becomes
  // 1, 29 becomes 30, and 30 stays 30.
  for (Case c : {Case{0, 1}, Case{29, 30}, Case{30, 30}}) {
    SCOPED_TRACE(c.stored);
    std::map<std::string, int> keys;
    // For 0 the key is left out, as on a first run. That case must come first, since a later one
    // would find the count saved by the case before it.
    if (c.stored) keys["levelfailednumber"] = c.stored;
    play(0, keys);
    EXPECT_EQ(CannonButtonBlockFlags::donate, c.stored) << "loaded on start";
    // The returned copy of a ball that broke nothing, at the cannon.
    Test1Flags::checkball1 = true;
    GameObject* copy = engine().createSphere();
    // Placed at the cannon's own position, so the contact does not depend on where this level puts
    // it.
    copy->transform.localPosition = cannons().at(0)->transform.position();
    copy->add<Rigidbody>()->setUseGravity(false);
    host().runFrames(2);
    ASSERT_EQ(events("LEVELFAILED").size(), 1u);
    EXPECT_EQ(CannonButtonBlockFlags::donate, c.after);
    // A missing key reads as 0 instead of throwing. As every expected count is at least 1, that
    // shows up as a plain mismatch.
    EXPECT_EQ(saved().count("levelfailednumber") ? saved().at("levelfailednumber") : 0, c.after);
  }
}

}  // namespace
}  // namespace salvo::flowtest
