#include "cannon/cannon_button_block.h"

#include "flow/pref_keys.h"
#include "platform/core/engine.h"
#include "platform/prefs/prefs.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"

namespace salvo {

SALVO_CLASS(CannonButtonBlock, Component) {
  c.field("choosebutton", &CannonButtonBlock::choosebutton);
  c.field("cannon1", &CannonButtonBlock::cannon1);
  c.field("cannon2", &CannonButtonBlock::cannon2);
  c.field("cannon3", &CannonButtonBlock::cannon3);
  c.field("cannon4", &CannonButtonBlock::cannon4);
  c.field("cannon5", &CannonButtonBlock::cannon5);
  c.field("infotext", &CannonButtonBlock::infotext);
}

namespace {

// Rich text: the words in the plain font, the numbers in the title font.
constexpr const char* kReach2 =
    "<font=\"NotoSansDisplay-Bold SDF\">REACH LEVEL <font=\"KremlinKommisar SDF\">2";
constexpr const char* kLose30 =
    "<font=\"NotoSansDisplay-Bold SDF\">LOSE <font=\"KremlinKommisar "
    "SDF\">30<font=\"NotoSansDisplay-Bold "
    "SDF\"> TIMES";
constexpr const char* kShield15 =
    "<font=\"NotoSansDisplay-Bold SDF\">USE SHIELD <font=\"KremlinKommisar "
    "SDF\">15<font=\"NotoSansDisplay-Bold SDF\"> TIMES";
constexpr const char* kReach19 =
    "<font=\"NotoSansDisplay-Bold SDF\">REACH LEVEL <font=\"KremlinKommisar SDF\">19";

GameObject* child(const ObjectRef& parent, const char* name) {
  return parent ? parent->findChild(name) : nullptr;
}

}  // namespace

void CannonButtonBlock::onStart() {
  canvas = engine().find("Canvas");
  menu = child(canvas, "Menu");
  startmenu = child(menu, "StartMenu");
  cannontype = child(startmenu, "CannonType");
  newcannon = child(cannontype, "NewCannon");
  if (newcannon) newcannon->setActive(false);

  PrefsStore* prefs = engine().services().prefs;
  auto read = [prefs](const char* key) { return prefs ? prefs->getInt(key, 0) : 0; };
  f1 = read(prefkeys::kF1);
  f2 = read(prefkeys::kF2);
  f3 = read(prefkeys::kF3);
  f4 = read(prefkeys::kF4);
  // The failure count carries over between runs; the failure adds to what is read here.
  donate = read(prefkeys::kLevelFailed);

  play(nullptr);

  choosecannon = engine().find("ChooseCannon");
  maincamera = engine().find("Main Camera");
  maincam = maincamera ? maincamera->get<Camera>() : nullptr;
  secondcamera = child(choosecannon, "SecondCamera");
  seccam = secondcamera ? secondcamera->get<Camera>() : nullptr;
  activelevel = engine().activeSceneIndex();
}

void CannonButtonBlock::update() {
  const int level = activelevel + 1;
  // Each pending design holds the chooser camera at its stop; the last one tested wins.
  announce(level >= 2 && f1 == 0, -60);
  announce(donate >= 30 && f2 == 0, -40);
  announce(ButtonShieldFlags::duck >= 15 && f3 == 0, -20);
  announce(level >= 19 && f4 == 0, 0);

  // The chooser is open exactly while the main camera is off.
  if (!maincam || maincam->enabled() || !secondcamera) return;
  const float z = secondcamera->transform.position().z;
  // The level milestones clear their caption once reached; the counters keep theirs.
  if (z == -80) {
    showStop(true, "", nullptr, nullptr);
    play(cannon1);
  } else if (z == -60) {
    showStop(level >= 2, level >= 2 ? "" : kReach2, &f1, prefkeys::kF1);
    play(cannon2);
  } else if (z == -40) {
    showStop(donate >= 30, kLose30, &f2, prefkeys::kF2);
    play(cannon3);
  } else if (z == -20) {
    showStop(ButtonShieldFlags::duck >= 15, kShield15, &f3, prefkeys::kF3);
    play(cannon4);
  } else if (z == 0) {
    showStop(level >= 19, level >= 19 ? "" : kReach19, &f4, prefkeys::kF4);
    play(cannon5);
  }
}

void CannonButtonBlock::announce(bool pending, float stop) {
  if (!pending) return;
  if (newcannon) newcannon->setActive(true);
  if (secondcamera) {
    Vec3 p = secondcamera->transform.position();
    secondcamera->transform.setPosition({p.x, p.y, stop});
  }
}

// The design at the current stop: choosable or not, its caption, and its seen flag stored
// (again every frame the chooser rests on it) once it is unlocked.
void CannonButtonBlock::showStop(bool unlocked, const char* caption, int* seen, const char* key) {
  if (choosebutton) choosebutton->interactable = unlocked;
  if (unlocked && seen) {
    *seen = 1;
    if (PrefsStore* prefs = engine().services().prefs) {
      prefs->setInt(key, 1);
      prefs->save();
    }
    if (newcannon) newcannon->setActive(false);
  }
  if (infotext) infotext->text = caption;
}

void CannonButtonBlock::play(const Ref<Animator>& only) {
  for (const Ref<Animator>& a : {cannon1, cannon2, cannon3, cannon4, cannon5})
    if (a) a->setEnabled(a == only);
}

}  // namespace salvo
