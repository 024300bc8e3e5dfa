#include "targets/green.h"

#include "platform/analytics/analytics.h"
#include "platform/core/config_check.h"
#include "platform/core/engine.h"
#include "platform/device/device.h"
#include "platform/physics/physics.h"
#include "platform/ui/ui.h"
#include "extras/easy_vibro.h"
#include "extras/sound.h"
#include "targets/text_controller.h"

namespace salvo {

SALVO_CLASS(Green, Component) {
  c.field("obj", &Green::obj);
  c.field("s", &Green::s);
  c.field("maxForce", &Green::maxForce);
  c.field("radius", &Green::radius);
  c.field("str", &Green::str);
  c.field("f", &Green::f);
  c.field("c", &Green::c);
  c.field("str1", &Green::str1);
  c.field("circleparts", &Green::circleparts);
  c.method("Explode", &Green::Explode);
}

namespace breakfx {

bool isFiredBall(const GameObject& o) {
  return o.tag == "ball" && o.name != "CannonBall(Clone)(Clone)";
}

void showFragments(const std::vector<ObjectRef>& parts) {
  for (const ObjectRef& p : parts) {
    if (!p) continue;
    p->setActive(true);
    Rigidbody* body = p->get<Rigidbody>();
    if (!body) body = p->add<Rigidbody>();
    // Kinematic bodies stay put until explodeChildren releases them.
    body->setKinematic(true);
  }
}

void explodeChildren(Engine& engine, const ObjectRef& obj, float maxForce, float radius) {
  if (!obj) return;
  // Destruction waits for the end of the frame, so the child list holds still
  // meanwhile.
  std::vector<GameObject*> kids = obj->children();
  // A body decides a child's fate: with one it is released, pushed and removed after a second,
  // without one it goes at once.
  for (GameObject* child : kids) {
    if (Rigidbody* body = child->get<Rigidbody>()) {
      body->setKinematic(false);
      body->addExplosionForce(maxForce, {0, 5, 0}, radius, 0);
    } else {
      engine.destroy(child);
    }
    engine.destroy(child, 1.0f);
  }
}

void feedback(Engine& engine, const Ref<Sound>& sound) {
  if (SettingsFlags::vibr) {
    DeviceServices* dev = engine.services().device;
    // Android takes an explicit length, 50 milliseconds; elsewhere the device's standard vibration
    // is used.
    if (dev->platform() == Platform::kAndroid)
      EasyVibro::Vibrate(engine, 50);
    else
      dev->standardVibration();
  }
  // The sound flag is tested here because Sound::Music() does not look at it.
  if (SettingsFlags::mut && sound) sound->Music();
}

void openLayer(Engine& engine, const std::string& tag) {
  for (GameObject* o : engine.findAllWithTag(tag))
    if (auto* mc = o->get<MeshCollider>()) mc->setEnabled(true);
}

}  // namespace breakfx

void Green::checkConfiguration(ConfigCheck& check) const {
  check.needSet(obj, "obj");
  check.needAllSet(circleparts, "circleparts");
  if (c == 1 && str.empty()) check.warn("\"c\" is 1 but \"str\" names no layer to open");
}

void Green::onStart() {
  TextController::Initialize(engine());
  canvas = engine().find("Canvas");
  GameObject* label = canvas ? canvas->findChild("ScoreTextFinal") : nullptr;
  scoreText = label ? label->get<TextLabel>() : nullptr;
  if (scoreText) scoreText->text = std::to_string(ScoreBarFlags::hit);
  int index = engine().activeSceneIndex();
  // Scene indices start at 0, so index 4 is level 5 and each break there is worth 5 points.
  x = index + 1;
  activelevel = index;
  // Fragments stay hidden until the break shows them.
  for (const ObjectRef& p : circleparts)
    if (p) p->setActive(false);
}

void Green::onTriggerEnter(Collider& other) {
  if (!breakfx::isFiredBall(other.gameObject()) || Test1Flags::check4) return;

  // The start of a level is reported at the first break of an attempt, not at loading; clearing
  // the shared flag keeps later breaks from reporting it again.
  if (GameFlags::restartlevel) {
    GameFlags::restartlevel = false;
    engine().services().analytics->send("STARTLEVEL",
                                        AnalyticsProps()
                                            .add("level_number", activelevel + 1)
                                            .add("attempt_number", GameFlags::attemptnumber));
  }
  Test1Flags::check8 = true;
  check6 = true;
  // BallTrail::voided() needs check7 on together with a count above the one at launch, so clearing
  // it here lights the streak again after a new break.
  Test1Flags::check7 = false;
  check3 = 0;
  // Must come before Explode(): a fragment under obj that had no body yet would be destroyed at
  // once instead of flying.
  breakfx::showFragments(circleparts);
  count = count + 1;
  breakfx::feedback(engine(), s);
  Explode();
  // hit adds up points and hit1 pieces: three breaks on level 5 raise hit by 15 and hit1 by 3.
  ScoreBarFlags::hit = ScoreBarFlags::hit + x;
  ScoreBarFlags::hit1 = ScoreBarFlags::hit1 + 1;
  if (scoreText) scoreText->text = std::to_string(ScoreBarFlags::hit);
  combo = combo + x;
  if (c == 1) breakfx::openLayer(engine(), str);
}

void Green::Explode() {
  breakfx::explodeChildren(engine(), obj, maxForce, radius);
}

}  // namespace salvo
