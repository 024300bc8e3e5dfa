// Level failure: the failure trigger, "LEVELFAILED", the failure counter, the game-over panel
// with the score and the best score, and the cannon burst.
#include <gtest/gtest.h>

#include "flow/pref_keys.h"
#include "game_support.h"
#include "platform/prefs/prefs.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"
#include "targets/box_script.h"

namespace salvo {
namespace {

using gametest::intProp;
using gametest::propKeys;
using gametest::World;

struct Range : World {
  explicit Range(int index = 0) {
    EXPECT_TRUE(openFixture("range.json", index));
    run(1);
  }
  GameObject& cannon() {
    for (GameObject* o : named("Cannon(Clone)")) return *o;
    throw std::runtime_error("no cannon");
  }
  BoxScript& box() { return *cannon().get<BoxScript>(); }
  TextLabel& label(const std::string& path) { return *obj(path).get<TextLabel>(); }
  PrefsStore& prefs() { return host->prefs(); }
  // What a new run would read: only saved values reach the file.
  int saved(const std::string& key) {
    return openSqlitePrefs(host->options().dataDir)->getInt(key, -1);
  }
  // Something (any tag) that appears inside the cannon's failure trigger.
  GameObject* intrude(const std::string& tag = "Untagged") {
    GameObject* o = engine().createSphere();
    o->tag = tag;
    o->transform.localPosition = {0, 3.5f, -35.5f};
    o->add<Rigidbody>()->setUseGravity(false);
    return o;
  }
  // The failure of a returned copy, as the return throw arms it.
  void fail() {
    Test1Flags::checkball1 = true;
    intrude();
    run(1);
  }
};

TEST(Failure, OnlyWhileACopyIsOnItsWay) {
  Range w;
  ObjectRef rock = w.intrude("ball");
  w.run(3);
  EXPECT_TRUE(w.events("LEVELFAILED").empty());
  EXPECT_TRUE(alive(rock));
  EXPECT_TRUE(w.cannon().activeSelf());
}

TEST(Failure, ReportsCountsAndBurstsInOrder) {
  Range w(6);  // level number 7
  GameFlags::attemptnumber = 2;
  ButtonShieldFlags::shieldusedcount = 1;
  ButtonShieldFlags::addwatchrecovercount = 4;
  ScoreBarFlags::hit1 = 3;
  w.label("Canvas/ScoreTextFinal").text = "42";
  GameObject* plane = &w.obj("Plane");
  EXPECT_FALSE(plane->get<MeshCollider>()->enabled()) << "off during play";

  Test1Flags::checkball1 = true;
  ObjectRef rock = w.intrude();  // not a ball: it fails the attempt just the same
  w.run(1);
  auto failed = w.events("LEVELFAILED");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(propKeys(failed[0]), (std::vector<std::string>{"level_number", "attempt_number",
                                                           "shield", "ad_watch_recover", "ring"}));
  EXPECT_EQ(intProp(failed[0], "level_number"), 7);
  EXPECT_EQ(intProp(failed[0], "attempt_number"), 2);
  EXPECT_EQ(intProp(failed[0], "shield"), 1);
  EXPECT_EQ(intProp(failed[0], "ad_watch_recover"), 4);
  EXPECT_EQ(intProp(failed[0], "ring"), 4) << "three broken pieces + 1";
  EXPECT_EQ(w.prefs().getInt(prefkeys::kLevelFailed, -1), 1);
  EXPECT_FALSE(alive(rock));
  EXPECT_FALSE(Test1Flags::checkball1);
  EXPECT_TRUE(plane->get<MeshCollider>()->enabled());
  EXPECT_TRUE(w.cannon().activeSelf()) << "the panel and burst come 0.01 s later";

  w.run(1);  // Ch
  EXPECT_EQ(w.label("Canvas/Panel/ScoreResult").text, "42");
  EXPECT_EQ(w.label("Canvas/Panel/ScoreRecord").text, "BEST 42");
  EXPECT_EQ(w.prefs().getInt(prefkeys::kRecord, -1), 42);
  EXPECT_FALSE(w.obj("Canvas/ScoreTextFinal").activeSelf());
  EXPECT_FALSE(BoxScriptFlags::fsh);
  EXPECT_FALSE(w.obj("Canvas/Shield").activeSelf());
  EXPECT_FALSE(w.cannon().activeSelf());
  EXPECT_EQ(w.engine().findAllWithTag("cube").size(), 27u);
  EXPECT_FLOAT_EQ(w.engine().timeScale(), 1.5f);
  EXPECT_GE(w.box().k, 27) << "every collider found is counted, the spheres' among them";
}

TEST(Failure, CounterStopsAtThirty) {
  struct Case {
    int before;
    int after;
    bool written;
  } cases[] = {{0, 1, true}, {29, 30, true}, {30, 30, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    Range w;
    CannonButtonBlockFlags::donate = c.before;
    w.fail();
    EXPECT_EQ(w.events("LEVELFAILED").size(), 1u);
    EXPECT_EQ(CannonButtonBlockFlags::donate, c.after);
    EXPECT_EQ(w.prefs().hasKey(prefkeys::kLevelFailed), c.written);
    if (c.written) {
      EXPECT_EQ(w.prefs().getInt(prefkeys::kLevelFailed, -1), c.after);
      EXPECT_EQ(w.saved(prefkeys::kLevelFailed), c.after) << "saved at once";
    }
  }
}

TEST(Failure, BestScoreCases) {
  struct Case {
    const char* name;
    const char* score;
    int stored;  // -1: none stored yet
    int recordAfter;
    const char* label;
    int recordField;
  } cases[] = {
      {"beaten", "120", 100, 120, "BEST 120", 0},
      {"not beaten", "80", 100, 100, "BEST 100", 100},
      {"equal", "100", 100, 100, "BEST 100", 0},
      {"first ever", "0", -1, 0, "BEST 0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Range w;
    if (c.stored >= 0) {
      w.prefs().setInt(prefkeys::kRecord, c.stored);
      w.prefs().save();
    }
    w.label("Canvas/ScoreTextFinal").text = c.score;
    w.box().Ch();
    EXPECT_EQ(w.label("Canvas/Panel/ScoreResult").text, c.score);
    EXPECT_EQ(w.box().scoresult, c.score);
    EXPECT_TRUE(w.prefs().hasKey(prefkeys::kRecord));
    EXPECT_EQ(w.prefs().getInt(prefkeys::kRecord, -1), c.recordAfter);
    EXPECT_EQ(w.saved(prefkeys::kRecord), c.recordAfter) << "saved at once";
    EXPECT_EQ(w.label("Canvas/Panel/ScoreRecord").text, c.label);
    EXPECT_EQ(w.box().record, c.recordField);
  }
}

TEST(Failure, FirstPanelByScaleLaterByActivation) {
  Range w;
  GameObject* panel = &w.obj("Canvas/Panel");
  EXPECT_TRUE(panel->activeSelf());
  gametest::expectNear(panel->transform.localScale, {0, 0, 0});
  EXPECT_EQ(BoxScriptFlags::p, 1);
  w.fail();
  w.run(1);
  gametest::expectNear(panel->transform.localScale, {1, 1, 1});
  EXPECT_EQ(BoxScriptFlags::p, 0);

  // The next level load leaves the panel alone (the shield offer's start hides it).
  w.script().clickAt(w.frame() + 1, "Canvas/Panel/Restart");
  w.run(2);
  panel = &w.obj("Canvas/Panel");
  gametest::expectNear(panel->transform.localScale, {1, 1, 1});
  panel->setActive(false);
  w.fail();
  EXPECT_FALSE(panel->activeSelf());
  w.run(1);
  EXPECT_TRUE(panel->activeSelf());
  EXPECT_EQ(BoxScriptFlags::p, 0);
}

TEST(Failure, FirstPanelIsShownByItsScaleAlone) {
  // The activation test comes before the scale step, so on the first failure an inactive
  // panel stays inactive.
  Range w;
  GameObject& panel = w.obj("Canvas/Panel");
  panel.setActive(false);
  w.box().Ch();
  EXPECT_FALSE(panel.activeSelf());
  gametest::expectNear(panel.transform.localScale, {1, 1, 1});
  EXPECT_EQ(BoxScriptFlags::p, 0);
}

TEST(Failure, HitTextOnScreenIsHidden) {
  Range w;
  GameObject* pop = w.engine().createObject("PopUpParent3(Clone)", &w.obj("Canvas"));
  w.fail();
  w.run(1);
  EXPECT_FALSE(pop->activeSelf());
  EXPECT_EQ(w.box().Pop, pop);
}

TEST(Failure, ShieldTakenKeepsTheAttemptOpen) {
  Range w;
  ButtonShieldFlags::f = true;
  w.fail();
  w.run(1);
  EXPECT_TRUE(BoxScriptFlags::fsh);
  EXPECT_TRUE(w.obj("Canvas/Shield").activeSelf());
}

struct BurstCase {
  const char* design;
  const char* objectName;
  Color colour;
};

TEST(Failure, BurstGridOfSpheres) {
  const BurstCase cases[] = {
      {"Cannon", "Cannon(Clone)", {0.14f, 0.14f, 0.14f, 1}},
      {"cannon4", "cannon4(Clone)", {1, 0.6f, 0, 1}},
  };
  for (const BurstCase& c : cases) {
    SCOPED_TRACE(c.design);
    Range w;
    GameObject& cannon = w.cannon();
    BoxScript& box = w.box();
    cannon.name = c.objectName;  // the sphere colour goes by the cannon object's name
    ASSERT_EQ(box.cubesInRow, 3);
    EXPECT_FLOAT_EQ(box.cubesPivotDistance, 0.6f);
    Vec3 origin = cannon.transform.position();
    box.Explode();
    EXPECT_FALSE(cannon.activeSelf());
    auto cubes = w.engine().findAllWithTag("cube");
    ASSERT_EQ(cubes.size(), 27u);
    // x outermost, z innermost; the grid grows from the cannon along +x, +y, +z.
    int i = 0;
    for (int x = 0; x < 3; ++x)
      for (int y = 0; y < 3; ++y)
        for (int z = 0; z < 3; ++z, ++i) {
          GameObject* s = cubes[i];
          gametest::expectNear(s->transform.position(), origin + Vec3{0.2f * x, 0.2f * y, 0.2f * z},
                               1e-5f);
          // Kept as computed: 0.2 - 0.6 on each axis (drawn mirrored, collides at 0.4).
          gametest::expectNear(s->transform.localScale, {-0.4f, -0.4f, -0.4f}, 1e-6f);
          EXPECT_EQ(s->get<MeshRenderer>()->color, c.colour);
          auto* body = s->get<Rigidbody>();
          ASSERT_NE(body, nullptr);
          EXPECT_FLOAT_EQ(body->mass(), 0.2f);
          EXPECT_FLOAT_EQ(body->angularDrag(), 0);
          EXPECT_NE(s->get<SphereCollider>(), nullptr);
        }
    EXPECT_FLOAT_EQ(w.engine().timeScale(), 1.5f);
    EXPECT_GT(box.k, 0);

    w.run(3);
    // Blown apart.
    float spread = 0;
    for (GameObject* s : cubes) spread += (s->transform.position() - origin).length();
    EXPECT_GT(spread / 27, 0.5f);
    w.seconds(2.4);
    EXPECT_EQ(w.engine().findAllWithTag("cube").size(), 27u);
    w.seconds(0.2);
    EXPECT_TRUE(w.engine().findAllWithTag("cube").empty()) << "all gone 2.5 s later";
  }
}

TEST(Failure, BurstCountNeverResets) {
  // A second burst of the same cannon counts on from the first, so its count no longer
  // matches what it found: no speed-up and no clean-up for its spheres.
  Range w;
  BoxScript& box = w.box();
  box.Explode();
  int first = box.k;
  ASSERT_GT(first, 0);
  w.run(1);
  w.engine().setTimeScale(1);
  box.Explode();
  EXPECT_GT(box.k, first);
  EXPECT_FLOAT_EQ(w.engine().timeScale(), 1);
  w.seconds(3);
  EXPECT_EQ(w.engine().findAllWithTag("cube").size(), 27u) << "only the first spheres went";
}

}  // namespace
}  // namespace salvo
