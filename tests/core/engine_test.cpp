// The engine rules the game relies on: lifecycle and frame order, scene switches, game time,
// destruction, copies, finding, and the loader's errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "platform/core/config_check.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/reflect.h"

namespace salvo {

namespace {
// All probes append here, whichever object or scene they belong to, so the order of entries is the
// order of the engine's calls. It is global because the engine creates probes from JSON and could
// not be handed a list.
std::vector<std::string> trace;
// Stands in for state that outlives a scene: a probe in the old scene writes it and a probe in the
// next one reads it while loading.
int sharedValue = 0;
}  // namespace

// Records every lifecycle step it receives.
class Probe : public Component {
  SALVO_COMPONENT(Probe)
 public:
  std::string id;
  int number = 0;
  // Given in JSON as an object path, such as "B/C".
  ObjectRef other;
  int requestScene = -1;  // requests this scene in its first update, then writes sharedValue
  bool activateOther = false;
  bool needsOther = false;  // reports itself miswired without `other`
  // The value of sharedValue when onLoad ran; -1 means it has not run.
  int seenOnLoad = -1;

  // Both needs depend on needsOther, so the many probes that leave `other` empty on purpose report
  // nothing. The path is looked up in the scene, not below this object.
  void checkConfiguration(ConfigCheck& check) const override {
    if (needsOther) check.needSet(other, "other");
    if (needsOther) check.needPath("Menu/Start");
  }

  void onLoad() override {
    seenOnLoad = sharedValue;
    trace.push_back(id + ".load");
  }
  void onEnable() override { trace.push_back(id + ".enable"); }
  void onDisable() override { trace.push_back(id + ".disable"); }
  void onStart() override { trace.push_back(id + ".start"); }
  void onDestroy() override { trace.push_back(id + ".destroy"); }
  void update() override {
    // Recorded before the side effects, so whatever they trigger appears in the trace after this
    // entry.
    trace.push_back(id + ".update");
    if (requestScene >= 0) {
      engine().requestScene(requestScene);
      // Back to -1 so that the request is made once and not in every frame.
      requestScene = -1;
      sharedValue = 42;  // written after the request: the next scene must see it
    }
    // With `other` unset or gone the flag stays up and nothing happens. Once it has acted it is
    // cleared, so later frames do not switch the object on again.
    if (activateOther && other) {
      other->setActive(true);
      activateOther = false;
    }
  }
  // Called by name through Engine::invoke, which is why it is registered below.
  void Ping() { trace.push_back(id + ".ping"); }
};

// The names here are the keys a scene file may use; the loader refuses others, as the "unknown
// field" case shows. seenOnLoad is left out because tests read it straight from the object.
SALVO_CLASS(Probe, Component) {
  c.field("id", &Probe::id);
  c.field("number", &Probe::number);
  c.field("other", &Probe::other);
  c.field("requestScene", &Probe::requestScene);
  c.field("activateOther", &Probe::activateOther);
  c.field("needsOther", &Probe::needsOther);
  c.method("Ping", &Probe::Ping);
}

// Changes the scene from inside its own step, once: makes an object with a probe, adds a
// probe to its own object, switches its own object off.
class Changer : public Component {
  SALVO_COMPONENT(Changer)
 public:
  bool make = false, addHere = false, switchOff = false;
  // The flags are cleared at the end, so the changes happen in the first update only and later
  // frames show their lasting effect.
  void update() override {
    // The id is set after add returns, so steps that ran inside add would be traced without it.
    // The test using this compares updates only.
    if (make) engine().createObject("Made")->add<Probe>()->id = "made";
    if (addHere) gameObject().add<Probe>()->id = "added";
    if (switchOff) gameObject().setActive(false);
    make = addHere = switchOff = false;
  }
};

SALVO_CLASS(Changer, Component) {
  c.field("make", &Changer::make);
  c.field("addHere", &Changer::addHere);
  c.field("switchOff", &Changer::switchOff);
}

namespace {

namespace fs = std::filesystem;

// A content folder made for one test.
class Content {
 public:
  // The generator is static, so several folders made in one run get different names, and its
  // random seed keeps separate runs apart. Both subfolders are needed because opening an output
  // file does not create directories.
  Content() {
    static std::mt19937 rng(std::random_device{}());
    dir = fs::temp_directory_path() / ("salvo-core-" + std::to_string(rng()));
    fs::create_directories(dir / "Prefabs");
    fs::create_directories(dir / "scenes");
  }
  ~Content() { fs::remove_all(dir); }
  void write(const std::string& rel, const std::string& text) { std::ofstream(dir / rel) << text; }
  // Scenes in build order.
  void scenes(const std::vector<std::string>& bodies) {
    // Body i becomes scenes/Level(i+1).json at build index i, so errors about index 1 mention
    // Level2.json. Two bodies give ["scenes/Level1.json","scenes/Level2.json"].
    std::string list = "[";
    for (size_t i = 0; i < bodies.size(); ++i) {
      std::string f = "scenes/Level" + std::to_string(i + 1) + ".json";
      write(f, bodies[i]);
      list += (i ? ",\"" : "\"") + f + "\"";
    }
    write("build.json", list + "]");
  }
  fs::path dir;
};

class EngineTest : public ::testing::Test {
 protected:
  // Both are globals and would otherwise carry entries over from the test before.
  void SetUp() override {
    trace.clear();
    sharedValue = 0;
  }
  // Returns with scene 0 loaded and no frame run, so the trace already holds its load and enable
  // steps. Templates that scene 0 needs must be written before the call. The check is an EXPECT
  // because ASSERT works only in functions returning void.
  std::unique_ptr<Engine> boot(const std::vector<std::string>& scenes) {
    content.scenes(scenes);
    auto e = std::make_unique<Engine>(content.dir.string());
    e->loadBuildList();
    EXPECT_TRUE(e->loadSceneNow(0)) << e->lastLoadError();
    return e;
  }
  Content content;
};

const char* kEmpty = R"({"objects": []})";

}  // namespace

TEST_F(EngineTest, LoadRunsBeforeStartAndFramesKeepTheirOrder) {
  // A refers to "B/C", which is listed later and is inactive, so references must resolve only
  // after the objects exist and must reach inactive ones.
  auto e = boot({R"({"objects": [
    {"name": "A", "components": [{"type": "Probe", "id": "A", "other": "B/C", "activateOther": true}]},
    {"name": "B", "components": [{"type": "Probe", "id": "B"}],
     "children": [{"name": "C", "active": false, "components": [{"type": "Probe", "id": "C"}]}]}
  ]})"});
  // C is missing entirely: an inactive object is not even loaded until it is first switched on.
  EXPECT_EQ(trace, (std::vector<std::string>{"A.load", "A.enable", "B.load", "B.enable"}));
  trace.clear();
  e->tick();
  // C is activated inside A's step: loaded and enabled at once, started the next frame.
  EXPECT_EQ(trace, (std::vector<std::string>{"A.start", "B.start", "A.update", "C.load", "C.enable",
                                             "B.update"}));
  trace.clear();
  e->tick();
  // All pending starts come before any update, so C starts ahead of A's step although it stands
  // last.
  EXPECT_EQ(trace, (std::vector<std::string>{"C.start", "A.update", "B.update", "C.update"}));
  trace.clear();
  e->find("B")->setActive(false);
  // Outside a tick the change acts at once. C is disabled too, after its parent, although its own
  // active flag is untouched.
  EXPECT_EQ(trace, (std::vector<std::string>{"B.disable", "C.disable"}));
  EXPECT_EQ(e->find("C"), nullptr);
}

TEST_F(EngineTest, EachFrameStepsFollowObjectsAndComponentsMadeOrGoneDuringTheFrame) {
  // A makes an object and adds a probe to itself, B switches itself off before its own probe's
  // turn, and Quiet has a component that does nothing.
  auto e = boot({R"({"objects": [
    {"name": "A", "components": [{"type": "Probe", "id": "a"},
                                 {"type": "Changer", "make": true, "addHere": true}]},
    {"name": "Quiet", "components": [{"type": "Changer"}]},
    {"name": "B", "components": [{"type": "Changer", "switchOff": true}, {"type": "Probe", "id": "b"}]},
    {"name": "C", "components": [{"type": "Probe", "id": "c"}]}
  ]})"});
  // Picks the update entries out of the trace and empties it, so each call reports only the ticks
  // since the last one.
  auto updates = [&] {
    std::vector<std::string> u;
    for (const std::string& t : trace)
      if (t.ends_with(".update")) u.push_back(t);
    trace.clear();
    return u;
  };
  e->tick();
  // What was made during the frame waits; B switched itself off before its probe's turn.
  EXPECT_EQ(updates(), (std::vector<std::string>{"a.update", "c.update"}));
  e->tick();
  // The added probe steps right after the one it joined on A, while the new object comes after all
  // those from the file.
  EXPECT_EQ(updates(),
            (std::vector<std::string>{"a.update", "added.update", "c.update", "made.update"}));
  // B is inactive, so find would not see it; findPath does. Its Changer has already cleared
  // switchOff, so B stays on.
  e->scene().findPath("B")->setActive(true);
  e->destroy(e->find("C"));
  // The first pass already expects no c.update: an object destroyed between ticks gets no update
  // in the next one. The second pass shows that the order then holds.
  for (int i = 0; i < 2; ++i) {
    e->tick();
    EXPECT_EQ(updates(),
              (std::vector<std::string>{"a.update", "added.update", "b.update", "made.update"}));
  }
  // A scene of its own starts its list afresh.
  e->loadSceneNow(0);
  trace.clear();
  e->tick();
  // The same as the very first tick: the flags are read from the file again, and the added probe
  // and made object went with the old scene.
  EXPECT_EQ(updates(), (std::vector<std::string>{"a.update", "c.update"}));
}

TEST_F(EngineTest, SceneRequestTakesEffectAfterTheStep) {
  auto e =
      boot({R"({"objects": [
      {"name": "Asker", "components": [{"type": "Probe", "id": "asker", "requestScene": 1}]},
      {"name": "Later", "components": [{"type": "Probe", "id": "later"}]}]})",
            R"({"objects": [{"name": "N", "components": [{"type": "Probe", "id": "new"}]}]})"});
  trace.clear();
  e->tick();
  // The rest of the frame still runs in the old scene; the switch comes at its end.
  EXPECT_EQ(trace,
            (std::vector<std::string>{"asker.start", "later.start", "asker.update", "later.update",
                                      "asker.disable", "asker.destroy", "later.disable",
                                      "later.destroy", "new.load", "new.enable"}));
  EXPECT_EQ(e->activeSceneIndex(), 1);
  EXPECT_EQ(e->scene().name(), "Level2");
  // The probe wrote 42 after calling requestScene, so seeing it here proves that the call itself
  // did not load the new scene.
  EXPECT_EQ(e->find("N")->get<Probe>()->seenOnLoad, 42);
  EXPECT_EQ(e->sceneIndex("Level1"), 0);
  e->requestScene("Level1");
  e->tick();
  // Level1's Asker is back with its request for scene 1, but it asks only in its first update,
  // which has not run yet.
  EXPECT_EQ(e->activeSceneIndex(), 0);
}

TEST_F(EngineTest, WaitsAndDelayedCallsCountScaledGameTime) {
  struct Case {
    float scale;
    long framesUntilDue;  // -1: never
  };
  // Frames are 1/60 s, and scaled time passes scale/60 s in each: one second takes 60 frames at 1,
  // 30 at 2 and 120 at 0.5. At 0 no game time passes, so nothing comes due.
  for (Case c : {Case{1, 60}, Case{2, 30}, Case{0.5f, 120}, Case{0, -1}}) {
    // A new engine for each case, so frameCount starts over and can be compared with the table
    // directly.
    auto e =
        boot({R"({"objects": [{"name": "P", "components": [{"type": "Probe", "id": "p"}]}]})"});
    Probe* p = e->find("P")->get<Probe>();
    long seqFrame = -1, callFrame = -1;
    e->setTimeScale(c.scale);
    // The same wait is made in two ways, as a callback and as a call by name; both must come due
    // in the same frame.
    e->after(*p, 1.0f, [&] { seqFrame = e->frameCount(); });
    e->invoke(*p, "Ping", 1.0f);
    trace.clear();
    // Well past the longest finite wait of 120 frames, so a -1 left at scale 0 means the call was
    // not merely late.
    for (int i = 0; i < 400; ++i) {
      e->tick();
      for (auto& t : trace)
        if (t == "p.ping" && callFrame < 0) callFrame = e->frameCount();
    }
    EXPECT_EQ(seqFrame, c.framesUntilDue) << "time scale " << c.scale;
    EXPECT_EQ(callFrame, c.framesUntilDue) << "time scale " << c.scale;
  }
}

TEST_F(EngineTest, SequencesRunStepByStepAndStopWithTheirObject) {
  auto e = boot({R"({"objects": [{"name": "P", "components": [{"type": "Probe", "id": "p"}]}]})"});
  Probe* p = e->find("P")->get<Probe>();
  std::vector<long> at;
  // Each delay counts from the step before it, not from the start: 0.5 s is 30 frames, so the
  // steps run at frames 30 and 60.
  e->startSequence(*p, {{0.5f, [&] { at.push_back(e->frameCount()); }},
                        {0.5f, [&] { at.push_back(e->frameCount()); }}});
  e->runFrames(100);
  EXPECT_EQ(at, (std::vector<long>{30, 60}));
  // Would append -1 if it ever ran; the size check below shows that it did not.
  e->after(*p, 0.5f, [&] { at.push_back(-1); });
  p->gameObject().setActive(false);
  e->runFrames(100);
  EXPECT_EQ(at.size(), 2u) << "a sequence stops when its object is deactivated";
  e->invoke(*p, "NoSuchOperation", 0.1f);
  // Neither the wait stopped by deactivation nor a call to an unregistered name leaves a timer
  // behind.
  EXPECT_EQ(e->pendingTimers(), 0u);
}

TEST_F(EngineTest, DestroyWaitsForTheEndOfTheFrameOrTheDelay) {
  auto e = boot({R"({"objects": [
      {"name": "P", "components": [{"type": "Probe", "id": "p"}],
       "children": [{"name": "Kid", "components": [{"type": "Probe", "id": "kid"}]}]},
      {"name": "Q", "components": [{"type": "Probe", "id": "q"}]}]})"});
  ObjectRef p = e->find("P");
  ObjectRef kid = p->findChild("Kid");
  e->destroy(p.get());
  EXPECT_TRUE(alive(p)) << "destroy now means at the end of the frame";
  // The child is never named in the destroy call; it goes with its parent.
  e->tick();
  EXPECT_FALSE(alive(p));
  EXPECT_FALSE(alive(kid));
  EXPECT_EQ(e->find("Kid"), nullptr);
  ObjectRef q = e->find("Q");
  e->destroy(q.get(), 0.5f);
  // 0.5 s is 30 frames: still there after 29, gone after the next tick.
  e->runFrames(29);
  EXPECT_TRUE(alive(q));
  e->tick();
  EXPECT_FALSE(alive(q));
  // The object was not just dropped: its component received onDestroy.
  EXPECT_NE(std::find(trace.begin(), trace.end(), "q.destroy"), trace.end());
}

// A component that says what it misses: one log line each when the scene loads, and the same
// lines from a check of the file that leaves the open scene alone.
TEST_F(EngineTest, MiswiredComponentsAreNamedWhenTheSceneLoads) {
  // Wired has everything it needs. Loose lacks only `other`, because "Menu/Start" exists in this
  // scene, so a single line is expected.
  const char* scene = R"({"objects": [
      {"name": "Wired", "components": [{"type": "Probe", "needsOther": true, "other": "Menu"}],
       "children": []},
      {"name": "Menu", "children": [{"name": "Start"}]},
      {"name": "Loose", "components": [{"type": "Probe", "needsOther": true}]}]})";
  std::vector<std::string> lines;
  // The sink must be in place before boot, as the lines are written while the scene loads. It is
  // removed straight after, since it holds a reference to the local vector.
  int sink = log::addSink([&](const std::string& l) { lines.push_back(l); });
  auto e = boot({scene, R"({"objects": [{"name": "Alone", "components": [
      {"type": "Probe", "needsOther": true}]}]})"});
  log::removeSink(sink);
  EXPECT_EQ(lines, (std::vector<std::string>{"miswired: Loose: Probe: \"other\" is not set"}));
  std::vector<std::string> found;
  // Scene 1 is checked without being opened. It has no Menu, so here both needs are reported, and
  // they arrive in `found` rather than in the removed sink.
  ASSERT_TRUE(e->checkScene(1, found, nullptr));
  EXPECT_EQ(found, (std::vector<std::string>{
                       "Alone: Probe: \"other\" is not set",
                       "Alone: Probe: looks up \"Menu/Start\", which the scene does not have"}));
  EXPECT_EQ(e->scene().buildIndex(), 0) << "the open scene stays";
}

// A held reference outlives its object, its scene and the reuse of its memory: it reads gone
// for good, never as whatever object came to stand where it was.
TEST_F(EngineTest, AReferenceToADestroyedObjectStaysGone) {
  auto e = boot({R"({"objects": [{"name": "Old", "components": [{"type": "Probe", "id": "old"}],
                     "children": [{"name": "Kid"}]}]})",
                 kEmpty});
  GameObject* old = e->find("Old");
  // Kept as a plain address for comparison only; after the destroy below it must not be followed.
  const void* oldAddress = old;
  // References to the object, to its component and to its child, because all three must read as
  // gone once the parent is destroyed.
  ObjectRef held = old;
  Ref<Probe> probe = old->get<Probe>();
  ObjectRef kid = old->findChild("Kid");
  e->destroy(old);
  e->tick();
  EXPECT_FALSE(held);
  EXPECT_FALSE(probe);
  EXPECT_FALSE(kid);
  ASSERT_TRUE(e->loadSceneNow(1));
  // Newcomers take the freed slots and, sooner or later, the freed memory.
  std::vector<GameObject*> made;
  // Many objects make it likely that at least one lands on the old address, which is the case
  // where a comparison by pointer alone would go wrong.
  for (int i = 0; i < 64; ++i) made.push_back(e->createObject("New" + std::to_string(i)));
  bool reused = false;
  for (GameObject* m : made) {
    reused = reused || m == oldAddress;
    EXPECT_FALSE(held == m);
  }
  EXPECT_EQ(held.get(), nullptr);
  EXPECT_EQ(probe.get(), nullptr);
  EXPECT_EQ(kid.get(), nullptr);
  EXPECT_TRUE(held == nullptr);
  // empty() tells a reference that was never set from one whose object is gone; get() is null for
  // the latter too.
  EXPECT_FALSE(held.empty()) << "it was given an object";
  // Reuse is up to the allocator, so its absence is only noted and does not fail the test.
  if (!reused) GTEST_LOG_(INFO) << "the allocator did not reuse the address this run";
  // A live reference compares like the pointer.
  ObjectRef now = made[0];
  EXPECT_TRUE(now == made[0]);
  EXPECT_EQ(now->name, "New0");
}

TEST_F(EngineTest, CopiesAreNamedAfterTheirSourceAndRunTheirLifecycle) {
  content.write("Prefabs/Ball.json", R"({"name": "CannonBall", "tag": "ball",
      "components": [{"type": "Probe", "id": "ball", "number": 7}]})");
  auto e = boot({kEmpty});
  const Prefab* pf = e->loadPrefab("Prefabs/Ball");
  ASSERT_NE(pf, nullptr);
  trace.clear();
  GameObject* b = e->instantiate(*pf, Vec3{1, 2, 3}, Quat{});
  // Load and enable run inside instantiate; start has to wait for a frame, so it is not in the
  // list.
  EXPECT_EQ(trace, (std::vector<std::string>{"ball.load", "ball.enable"}));
  EXPECT_EQ(b->name, "CannonBall(Clone)");
  EXPECT_EQ(b->tag, "ball");
  EXPECT_EQ(b->transform.position(), (Vec3{1, 2, 3}));
  GameObject* copy = e->instantiate(*b, Vec3{4, 5, 6}, Quat{});
  // This copies the live ball, whose name already ends in "(Clone)", so the suffix is added a
  // second time.
  EXPECT_EQ(copy->name, "CannonBall(Clone)(Clone)");
  EXPECT_EQ(copy->get<Probe>()->number, 7);
  // The copy has a component of its own, so changing one ball leaves the other alone.
  EXPECT_NE(copy->get<Probe>(), b->get<Probe>());
  // The two copies only; the loaded template is not an object in the scene.
  EXPECT_EQ(e->findAllWithTag("ball").size(), 2u);
}

TEST_F(EngineTest, FindSeesActiveObjectsAndFindChildSeesDirectChildren) {
  auto e = boot({R"({"objects": [
      {"name": "Canvas", "children": [
        {"name": "Panel", "active": false, "tag": "ui", "children": [{"name": "Restart"}]},
        {"name": "Score", "tag": "ui"}]}]})"});
  GameObject* canvas = e->find("Canvas");
  EXPECT_EQ(e->find("Panel"), nullptr) << "inactive objects are not found by name";
  EXPECT_EQ(e->find("Restart"), nullptr) << "nor their children";
  EXPECT_NE(canvas->findChild("Panel"), nullptr) << "a direct child is found, active or not";
  EXPECT_EQ(canvas->findChild("Restart"), nullptr) << "grandchildren are not direct children";
  // Panel has the tag as well but is inactive, so only Score counts.
  EXPECT_EQ(e->findAllWithTag("ui").size(), 1u);
  // A full path leads through inactive objects, unlike find. Called on an object, as in the next
  // check, it starts below that object, while path() still gives the whole way from the scene
  // root.
  EXPECT_EQ(e->scene().findPath("Canvas/Panel/Restart")->name, "Restart");
  EXPECT_EQ(canvas->findPath("Panel/Restart")->path(), "Canvas/Panel/Restart");
}

TEST_F(EngineTest, TemplatesWithOverridesAndReferences) {
  content.write("Prefabs/Gate.json", R"({"name": "Gate",
      "components": [{"type": "Probe", "id": "gate", "other": "Rim"}],
      "children": [{"name": "Rim", "components": [{"type": "Probe", "id": "rim"}]}]})");
  // The instance's own "components" change the template's root, and "overrides" reach objects
  // inside it by path. "Target" is written in the scene file, so it is looked up from the scene's
  // root, unlike "Rim" in the template.
  auto e = boot({R"({"objects": [
      {"name": "Target"},
      {"prefab": "Prefabs/Gate", "name": "Gate1", "transform": {"position": [0, 3, 5]},
       "components": [{"type": "Probe", "number": 3}],
       "overrides": {"Rim": {"tag": "gate1", "components": [{"type": "Probe", "other": "Target"}]}}}
  ]})"});
  GameObject* g = e->find("Gate1");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->transform.position(), (Vec3{0, 3, 5}));
  Probe* gp = g->get<Probe>();
  // The entry matched the Probe already there and changed only `number`.
  EXPECT_EQ(gp->number, 3);
  EXPECT_EQ(gp->id, "gate") << "fields the instance leaves alone keep the template's value";
  EXPECT_EQ(gp->other, g->findChild("Rim")) << "template references start at its root";
  GameObject* rim = g->findChild("Rim");
  EXPECT_EQ(rim->tag, "gate1");
  EXPECT_EQ(rim->get<Probe>()->other, e->find("Target"));
  EXPECT_EQ(rim->getAll<Probe>().size(), 1u) << "an override updates, it does not add";
}

TEST_F(EngineTest, BadFilesAreRefusedWithFileJsonPathAndExpectation) {
  struct Case {
    const char* what;
    std::string scene;
    std::string prefab;  // written as Prefabs/Bad.json when not empty
    std::vector<std::string> mustMention;
  };
  // Every text in mustMention must appear in the error. In the last case the scene does have a
  // "Rim", but a template may refer only to its own objects, so the reference still counts as
  // dangling.
  std::vector<Case> cases = {
      {"broken JSON", R"({"objects": [)", "", {"Level2.json", "expected valid JSON"}},
      {"no objects array", R"({"objects": 3})", "", {"Level2.json", "\"objects\" array"}},
      {"unknown key", R"({"objects": [], "gates": []})", "", {"/gates", "only the keys"}},
      {"unknown component",
       R"({"objects": [{"name": "A", "components": [{"type": "Nope"}]}]})",
       "",
       {"/objects/0/components/0/type", "known component type"}},
      {"unknown field",
       R"({"objects": [{"components": [{"type": "Probe", "speed": 1}]}]})",
       "",
       {"/objects/0/components/0/speed", "a field of Probe"}},
      {"wrong field type",
       R"({"objects": [{"components": [{"type": "Probe", "number": "seven"}]}]})",
       "",
       {"/objects/0/components/0/number", "expected an integer"}},
      {"dangling reference",
       R"({"objects": [{"components": [{"type": "Probe", "other": "Nowhere/Else"}]}]})",
       "",
       {"/objects/0/components/0/other", "\"Nowhere/Else\""}},
      {"bad transform",
       R"({"objects": [{"transform": {"position": [1, 2]}}]})",
       "",
       {"/objects/0/transform/position", "3 numbers"}},
      {"missing template",
       R"({"objects": [{"prefab": "Prefabs/Missing"}]})",
       "",
       {"/objects/0/prefab", "Missing.json"}},
      {"malformed template",
       R"({"objects": [{"prefab": "Prefabs/Bad"}]})",
       R"({"name": "Bad", "children": [{"components": [{"type": "Probe", "id": 5}]}]})",
       {"Level2.json", "Bad.json", "/children/0/components/0/id", "a string"}},
      {"override of nothing",
       R"({"objects": [{"prefab": "Prefabs/Bad", "overrides": {"Ghost": {"active": false}}}]})",
       R"({"name": "Bad"})",
       {"/objects/0/overrides/Ghost", "a path to an object"}},
      {"template with a dangling reference",
       R"({"objects": [{"name": "Rim"}, {"prefab": "Prefabs/Bad"}]})",
       R"({"name": "Bad", "components": [{"type": "Probe", "other": "Rim"}]})",
       {"Level2.json: /objects/1/prefab: the template cannot be used: ",
        "Bad.json: /components/0/other", "\"Rim\""}},
  };
  for (const Case& c : cases) {
    // A new folder and engine for each case, because several cases write a different
    // Prefabs/Bad.json and nothing read earlier may influence the result.
    Content fresh;
    fresh.scenes({R"({"objects": [{"name": "Keep"}]})", c.scene});
    if (!c.prefab.empty()) fresh.write("Prefabs/Bad.json", c.prefab);
    Engine e(fresh.dir.string());
    e.loadBuildList();
    ASSERT_TRUE(e.loadSceneNow(0));
    std::string err;
    EXPECT_FALSE(e.loadSceneNow(1, &err)) << c.what;
    for (auto& m : c.mustMention)
      EXPECT_NE(err.find(m), std::string::npos) << c.what << ": " << err;
    EXPECT_EQ(e.activeSceneIndex(), 0) << c.what << ": the open scene stays";
    EXPECT_NE(e.find("Keep"), nullptr) << c.what;
    // A requested switch to a bad scene leaves the game running too.
    e.requestScene(1);
    // A requested switch returns no result, so the unchanged index after the tick is the only sign
    // here that it was refused.
    e.tick();
    EXPECT_EQ(e.activeSceneIndex(), 0) << c.what;
  }
}

// A template is checked by the first instance built from it; one read for a scene that did not
// load is still checked whole before anything else gets it.
TEST_F(EngineTest, TemplateFirstSeenInASceneThatDidNotLoadIsStillChecked) {
  content.write("Prefabs/Bad.json", R"({"name": "Bad", "components": [
      {"type": "Probe", "other": "Missing"}]})");
  content.write("Prefabs/Good.json", R"({"name": "Good", "components": [
      {"type": "Probe", "id": "good", "other": "Rim"}], "children": [{"name": "Rim"}]})");
  // Good is faultless but stands in a scene with two errors, a bad template and an unknown
  // component, so it may have been read without ever being built successfully.
  auto e = boot({kEmpty, R"({"objects": [{"prefab": "Prefabs/Bad"}, {"prefab": "Prefabs/Good"},
      {"components": [{"type": "Nope"}]}]})"});
  std::string err;
  EXPECT_FALSE(e->loadSceneNow(1, &err));
  // Only the file and "/objects/" are checked, so the test does not depend on which of the two
  // errors the loader meets first.
  EXPECT_NE(err.find("Level2.json: /objects/"), std::string::npos) << err;
  // Drops what the failed scene load wrote, so the single line expected next comes from
  // loadPrefab.
  log::clearRecent();
  EXPECT_EQ(e->loadPrefab("Prefabs/Bad"), nullptr);
  ASSERT_EQ(log::recent().size(), 1u);
  EXPECT_NE(log::recent()[0].find("Bad.json: /components/0/other"), std::string::npos)
      << log::recent()[0];
  EXPECT_EQ(e->loadPrefab("Prefabs/Bad"), nullptr) << "and it stays refused";
  // The failed scene must not count against a good template: it still loads, and its reference is
  // wired to the copy's own Rim.
  const Prefab* good = e->loadPrefab("Prefabs/Good");
  ASSERT_NE(good, nullptr);
  GameObject* g = e->instantiate(*good, Vec3{}, Quat{});
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->get<Probe>()->other, g->findChild("Rim"));
}

TEST(ColourField, HexDigitsInEitherCaseAndBadTextRefusedByPlace) {
  // The engine is here only because the context needs one; no build list or scene is loaded.
  Engine e(".");
  LoadContext ctx(e, "colours.json");
  // Adds "color" to the JSON path while it is in scope, which is where "/color" in the expected
  // error comes from.
  LoadContext::Scope s(ctx, "color");
  Color c;
  FieldCodec<Color>::read(c, nlohmann::json("#ff8000"), ctx);
  EXPECT_EQ(c.r, 1.0f);
  // Each pair of hex digits is divided by 255: 80 is 128. With six digits there is no alpha, so it
  // must come out as 1.
  EXPECT_EQ(c.g, 128.0f / 255.0f);
  EXPECT_EQ(c.b, 0.0f);
  EXPECT_EQ(c.a, 1.0f);
  // Mixed case and eight digits: 0a is 10, Bc is 11 * 16 + 12 = 188, 7F is 127, and the last pair,
  // 40, is an alpha of 64.
  FieldCodec<Color>::read(c, nlohmann::json("#0aBc7F40"), ctx);
  EXPECT_EQ(c.r, 10.0f / 255.0f);
  EXPECT_EQ(c.g, 188.0f / 255.0f);
  EXPECT_EQ(c.b, 127.0f / 255.0f);
  EXPECT_EQ(c.a, 64.0f / 255.0f);
  // In turn: letters that are not hex digits, five digits, no leading "#", and seven digits.
  for (const char* bad : {"#zz0000", "#12345", "ff8000", "#ff80001"}) {
    try {
      FieldCodec<Color>::read(c, nlohmann::json(bad), ctx);
      // Reached only if read did not throw, so accepting a bad text fails the test.
      ADD_FAILURE() << bad << " was read";
    } catch (const LoadError& err) {
      EXPECT_NE(std::string(err.what()).find("colours.json: /color: expected a colour"),
                std::string::npos)
          << err.what();
    }
  }
}

}  // namespace salvo
