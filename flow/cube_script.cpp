#include "flow/cube_script.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "flow/pref_keys.h"
#include "flow/score_label.h"
#include "platform/analytics/analytics.h"
#include "platform/core/config_check.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/device/device.h"
#include "platform/physics/physics.h"
#include "platform/prefs/prefs.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"
#include "extras/easy_vibro.h"
#include "extras/sound.h"
#include "targets/text_controller.h"

namespace salvo {

// invoke reaches NextLevel by its string, so a name registered here has to change together with
// the strings that callers pass.
SALVO_CLASS(CubeScript, Component) {
  c.field("animator1", &CubeScript::animator1);
  c.field("part", &CubeScript::part);
  c.method("Finish", &CubeScript::Finish);
  c.method("NextLevel", &CubeScript::NextLevel);
  c.method("Next", &CubeScript::Next);
  c.method("LateCall", &CubeScript::LateCall);
  c.method("LateCall1", &CubeScript::LateCall1);
}

namespace {

namespace fs = std::filesystem;

// Files directly inside `dir`; subdirectories and the directory itself stay. No link is
// followed: a `dir` that is a link is left alone, a link inside goes without its target.
void clearFiles(const fs::path& dir) {
  // A missing directory raises no exception: its status comes back as not found, and the directory
  // test below returns.
  std::error_code ec;
  fs::file_status st = fs::symlink_status(dir, ec);
  if (fs::is_symlink(st)) {
    log::line("boot: " + dir.string() + " is a link; not cleared");
    return;
  }
  if (!fs::is_directory(st)) return;
  // Paths are gathered before anything is deleted, because it is unspecified whether a running
  // directory_iterator notices removals.
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.symlink_status(ec).type() != fs::file_type::directory) files.push_back(entry.path());
  // remove also returns false for a file that is already gone, but with ec clear, so only real
  // failures are logged.
  for (const auto& f : files)
    if (!fs::remove(f, ec) && ec)
      log::line("boot: could not delete " + f.string() + ": " + ec.message());
}

MeshCollider* meshColliderOf(const ObjectRef& o) {
  return o ? o->get<MeshCollider>() : nullptr;
}

}  // namespace

// Once loaded is set this returns at once, so the scene requested below does not ask for the
// stored level again.
void CubeScript::onLoad() {
  if (loaded) return;
  Services& s = engine().services();
  if (s.device->platform() == Platform::kAndroid)
    clearFiles(fs::path(s.device->persistentDataPath() + "/al"));
  loaded = true;
  // Without a stored level this yields 0, and writing it back leaves the key present from the
  // first run on.
  y = s.prefs->getInt(prefkeys::kLastLevel, defaultLastLevel);
  s.prefs->setInt(prefkeys::kLastLevel, y);
  s.prefs->save();
  // Also when it is the open scene: a first run loads level index 0 twice.
  engine().requestScene(y);
}

void CubeScript::setCylinderCollider(bool on) {
  if (auto* mc = meshColliderOf(cylinder)) mc->setEnabled(on);
}

void CubeScript::checkConfiguration(ConfigCheck& check) const {
  check.needSet(animator1, "animator1");
  check.needSet(part, "part");
  for (const char* name : {"CubeIlusion", "Cryst"}) check.needNamed(name);
  for (const char* path : {"Plane/Cylinder", "Canvas/ScoreTextFinal", "Canvas/NextLevelButton",
                           "Canvas/CurrentLevel", "Canvas/NextLevel"})
    check.needPath(path);
}

void CubeScript::onStart() {
  Engine& e = engine();
  activelevel = e.activeSceneIndex();
  plane = e.find("Plane");
  cylinder = plane ? plane->findChild("Cylinder") : nullptr;
  // The collider stays off until the seventh ball is in.
  setCylinderCollider(false);
  obj = e.find("CubeIlusion");
  obj1 = e.find("Cryst");
  if (obj) obj->setActive(false);
  if (obj1) obj1->setActive(false);
  // Disabled here so that the animation waits for the eighth ball.
  if (animator1) animator1->setEnabled(false);
  y = e.activeSceneIndex();
  canvas = e.find("Canvas");
  GameObject* score = canvas ? canvas->findChild("ScoreTextFinal") : nullptr;
  scoreText = score ? score->get<TextLabel>() : nullptr;
  checklevel = e.services().prefs->getInt(prefkeys::kCheckLevel, 101);
  if (!ButtonShieldFlags::f && canvas) shield = canvas->findChild("Shield");
  nextLevelButton = canvas ? canvas->findChild("NextLevelButton") : nullptr;
  currentLevel = canvas ? canvas->findChild("CurrentLevel") : nullptr;
  nextLevel = canvas ? canvas->findChild("NextLevel") : nullptr;
  if (auto* l = currentLevel ? currentLevel->getInChildren<TextLabel>() : nullptr)
    l->text = std::to_string(y + 1);
  if (auto* l = nextLevel ? nextLevel->getInChildren<TextLabel>() : nullptr) {
    // Labels count from 1 while scene indices count from 0. Index 98 shows 99 and 100; index 99
    // shows 100 and 1, matching the wrap to scene 0 in Next.
    if (y + 2 <= 100) l->text = std::to_string(y + 2);
    if (y == 99) l->text = "1";
  }
  if (nextLevelButton) nextLevelButton->setActive(false);
  if (part) part->stop();
}

// Turns the combo into a bonus using the whole number of times the one-based level fits into it.
// At index 1 (level 2) a combo of 6 gives n = 3 and a bonus of 18; the label gains 18 - 6 = 12, so
// 40 becomes 52, and ScoreBarFlags::hit is read back from it. The added one keeps the divisor from
// being zero at index 0.
void CubeScript::comboBonus() {
  int level = activelevel + 1;
  int n = GreenFlags::combo / level;
  Test1Flags::bonus = GreenFlags::combo * n;
  if (scoreText) {
    scoreText->text =
        std::to_string(parseScore(scoreText.get()) + Test1Flags::bonus - GreenFlags::combo);
    ScoreBarFlags::hit = parseScore(scoreText.get());
  }
  if (n > 1) {
    TextController::CreateFloatigText1(transform());
    TextController::CreateFloatigText2("x" + std::to_string(Test1Flags::bonus / level),
                                       transform());
  }
  GreenFlags::combo = 0;
  Hits("+" + std::to_string(Test1Flags::bonus));
  Test1Flags::check8 = false;
}

void CubeScript::onTriggerEnter(Collider& other) {
  GameObject& ball = other.gameObject();
  if (ball.tag != "ball") return;
  Engine& e = engine();
  if (!ButtonShieldFlags::f) {
    BoxScriptFlags::fsh = false;
    if (shield) shield->setActive(false);
  }
  // These two tests run before the increment, so 0 means the first ball and 1 the second; the
  // tests for 7 and 8 further down see the count with this ball included.
  if (k == 0 && Test1Flags::check8) comboBonus();
  if (k == 1) e.setTimeScale(1.5f);
  ++k;
  CannonScriptFlags::check5 = true;
  e.destroy(&ball);
  if (SettingsFlags::vibr) {
    DeviceServices* device = e.services().device;
    if (device->platform() == Platform::kAndroid)
      EasyVibro::Vibrate(e, 25);
    else
      device->standardVibration();
  }
  if (obj) obj->setActive(true);
  LateCall();
  if (k == 7) setCylinderCollider(true);
  if (k == 8) {
    // Ends the 1.5 speed set by the second ball, so the animation starts at normal speed.
    e.setTimeScale(1);
    if (animator1) animator1->setEnabled(true);
    CannonScriptFlags::check5 = false;
  }
}

void CubeScript::LateCall() {
  // Each arrival hides the flash when its own wait ends.
  engine().after(*this, delay1, [this] {
    if (obj) obj->setActive(false);
  });
}

// Speeds up game time before starting the wait. delay2 is in game seconds, so at 2.5 a wait of 5
// would pass in 2 real seconds.
void CubeScript::Finish() {
  if (obj1) obj1->setActive(true);
  actionsound::play(engine(), actionsound::kFinish, 0.9f);
  engine().setTimeScale(2.5f);
  LateCall1();
}

void CubeScript::LateCall1() {
  engine().after(*this, delay2, [this] {
    // Normal speed returns before the 1.5 second wait for the button is queued.
    engine().setTimeScale(1);
    if (part) part->play();
    engine().invoke(*this, "NextLevel", 1.5f);
  });
}

void CubeScript::NextLevel() {
  if (nextLevelButton) nextLevelButton->setActive(true);
}

// Only sets the preference; the caller has to save afterwards.
void CubeScript::grantShield() {
  AdsScrFlags::nshield = AdsScrFlags::nshield + 1;
  // A handle: a label of a scene that has gone reads null.
  if (AdsScrFlags::shieldnumbertext)
    AdsScrFlags::shieldnumbertext->text = std::to_string(AdsScrFlags::nshield);
  engine().services().prefs->setInt(prefkeys::kNShield, AdsScrFlags::nshield);
}

void CubeScript::Next() {
  Engine& e = engine();
  // The report goes first because resetProgress puts the attempt and shield counters back to their
  // starting values.
  if (AnalyticsService* analytics = e.services().analytics) {
    AnalyticsProps props;
    props.add("level_number", activelevel + 1)
        .add("attempt_number", GameFlags::attemptnumber)
        .add("shield", ButtonShieldFlags::shieldusedcount)
        .add("ad_watch_recover", ButtonShieldFlags::addwatchrecovercount);
    analytics->send("LEVELFINISHED", props);
  }
  PrefsStore* prefs = e.services().prefs;
  auto save = [prefs] { prefs->save(); };
  auto advance = [&](int index) {
    e.requestScene(index);
    CubeScriptFlags::f = true;
    GreenFlags::count = 0;
    BoxScriptFlags::fsh = true;
  };
  auto resetProgress = [&](int lastLevel) {
    prefs->setInt(prefkeys::kLastLevel, lastLevel);
    GameFlags::restartlevel = true;
    GameFlags::attemptnumber = 1;
    ButtonShieldFlags::shieldusedcount = 0;
    ButtonShieldFlags::addwatchrecovercount = 0;
  };
  // The last index wraps to scene 0 and grants a shield; one save at the end covers all three
  // preferences.
  if (activelevel == 99) {
    advance(0);
    resetProgress(0);
    grantShield();
    checklevel = 100;
    prefs->setInt(prefkeys::kCheckLevel, checklevel);
    save();
    return;
  }
  if (activelevel <= 98) {
    advance(activelevel + 1);
    resetProgress(y + 1);
    // kLastLevel holds the level to open next, kCheckLevel the one just finished: completing index
    // 6 stores 7 and 6, and grants a shield because 6 is a multiple of 3.
    checklevel = activelevel;
    prefs->setInt(prefkeys::kCheckLevel, checklevel);
    save();
    if (activelevel == 0) {
      grantShield();
      save();
    }
    // Index 0 is excluded because 0 % 3 is also 0 and the block above has already granted its
    // shield.
    if (activelevel != 0 && activelevel % 3 == 0) {
      grantShield();
      save();
    }
  }
}

void CubeScript::Hits(const std::string& amount) {
  TextController::CreateFloatigText(amount, transform());
}

}  // namespace salvo
