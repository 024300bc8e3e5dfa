#include "cannon/cannon_script.h"

#include "extras/sound.h"
#include "platform/core/config_check.h"
#include "platform/core/engine.h"
#include "platform/physics/physics.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"

namespace salvo {

SALVO_CLASS(CannonScript, Component) {
  c.field("speed", &CannonScript::speed);
  c.field("cannonball", &CannonScript::cannonball);
  c.field("aura", &CannonScript::aura);
  c.field("ballcolor", &CannonScript::ballcolor);
}

void CannonScript::checkConfiguration(ConfigCheck& check) const {
  check.needCarries(cannonball, "cannonball", Rigidbody::staticClass());
  for (const char* path : {"Canvas/StartText", "Canvas/Menu/StartMenu", "Canvas/Menu/SettingsMenu"})
    check.needPath(path);
}

void CannonScript::onStart() {
  check5 = true;
  ballvector = {0, 0, speed};
  ballvector1 = {0, 0, -speed};
  ballvector2 = {0, 0, -speed};
  canv = engine().find("Canvas");
  menu = canv ? canv->findChild("Menu") : nullptr;
  startText = canv ? canv->findChild("StartText") : nullptr;
  startMenu = menu ? menu->findChild("StartMenu") : nullptr;
  settingsMenu = menu ? menu->findChild("SettingsMenu") : nullptr;
  // A level reopened to continue an attempt skips its start screen.
  if (!ButtonShieldFlags::check) hideStartScreen();
}

void CannonScript::hideStartScreen() {
  if (startMenu) startMenu->setActive(false);
  if (startText) startText->setActive(false);
  if (settingsMenu) settingsMenu->setActive(false);
}

bool CannonScript::IsPointerOverUIObject() {
  auto* ui = engine().system<UiSystem>();
  if (!ui) return false;
  const Vec2 at = engine().input().pointer;
  // Only a "Settings" element on top counts, so the whole cast is needed only where one of
  // them stands under the pointer (a pixel or two of slack keeps rounding on the safe side):
  // most presses are aimed at the lane.
  constexpr float kSlack = 2;
  bool under = false;
  for (GameObject* o : engine().findAllWithTag("Settings")) {
    if (!o->activeInHierarchy()) continue;
    ScreenRect r = ui->screenRectOf(*o);
    if (ScreenRect{r.x - kSlack, r.y - kSlack, r.w + 2 * kSlack, r.h + 2 * kSlack}.contains(at)) {
      under = true;
      break;
    }
  }
  if (!under) return false;
  std::vector<GameObject*> hits = ui->raycast(at);
  // Only the topmost element decides; the ones below it are not looked at.
  return !hits.empty() && hits.front()->tag == "Settings";
}

void CannonScript::update() {
  if (!engine().input().fire1) {
    heldover = false;
    return;
  }
  // The press that restarted the attempt (or was held while the countdown ran out) belongs to
  // the attempt before: only a fresh press may fire.
  if (heldover) return;
  if (IsPointerOverUIObject()) return;

  GreenFlags::check6 = false;
  Test1Flags::check4 = false;
  Test1Flags::check7 = true;
  if (ButtonShieldFlags::check) hideStartScreen();
  if (!check5) return;

  AdsScrFlags::k = true;
  Test1Flags::flag = true;
  ButtonShieldFlags::f = false;

  const std::string& me = gameObject().name;
  Vec3 pos = transform().position();
  Quat rot = transform().rotation();
  newCannonball1 = nullptr;
  if (cannonball) {
    if (me == "cannon3(Clone)") {
      newCannonball1 = engine().instantiate(*cannonball, Vec3{pos.x, pos.y, -30}, rot);
    } else if (me == "cannon1(Clone)" || me == "Cannon(Clone)") {
      newCannonball1 = engine().instantiate(*cannonball, pos, rot);
    } else if (me == "cannon4(Clone)") {
      newCannonball1 = engine().instantiate(*cannonball, pos, rot);
    } else if (me == "cannon5(Clone)") {
      newCannonball1 = engine().instantiate(*cannonball, Vec3{pos.x, 2.3f, pos.z}, rot);
    }
  }

  if (newCannonball1) {
    actionsound::play(engine(), actionsound::kShot, 0.8f);
    if (AdsScrFlags::ballcheck && aura) {
      // The aura stands at the cannon, not at the spawn point, and rides with the ball.
      if (GameObject* a = engine().instantiate(*aura, pos, rot))
        a->setParent(newCannonball1.get(), true);
    }
    if (auto* r = newCannonball1->get<MeshRenderer>()) r->setColor(ballcolor);
    if (auto* body = newCannonball1->get<Rigidbody>()) {
      Vec3 v = ballvector;
      if (me == "cannon4(Clone)")
        v = ballvector1;
      else if (me == "cannon5(Clone)")
        v = ballvector2;
      body->setVelocity(transform().transformDirection(v));
    }
  }
  check5 = false;
}

}  // namespace salvo
