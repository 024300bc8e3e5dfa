/*
 * Switches between the level view and the cannon chooser by swapping cameras and canvases. onStart
 * looks up both sides and puts the chooser away; picking a design leaves the chooser through
 * ChooseCannon::ChangeCannon, not through this class.
 */
#include "cannon/test.h"

#include "cannon/cannon_designs.h"
#include "platform/analytics/analytics.h"
#include "platform/core/engine.h"
#include "platform/prefs/prefs.h"
#include "platform/render/render.h"

namespace salvo {

SALVO_CLASS(Test, Component) {
  c.method("Cannonclick", &Test::Cannonclick);
  c.method("CloseChooseCannon", &Test::CloseChooseCannon);
  c.method("DeleteSmth", &Test::DeleteSmth);
}

namespace {

void setCamera(const ObjectRef& o, bool on) {
  if (Camera* cam = o ? o->get<Camera>() : nullptr) cam->setEnabled(on);
}

void setActive(const ObjectRef& o, bool on) {
  if (o) o->setActive(on);
}

}  // namespace

void Test::onStart() {
  choosecannon = engine().find("ChooseCannon");
  secondcamera = choosecannon ? choosecannon->findChild("SecondCamera") : nullptr;
  seccam = secondcamera ? secondcamera->get<Camera>() : nullptr;
  maincamera = engine().find("Main Camera");
  canvas = engine().find("Canvas");
  canvascannon = engine().find("CanvasCannon");
  activelevel = engine().activeSceneIndex();
  setActive(canvascannon, false);
  if (seccam) seccam->setEnabled(false);
}

void Test::Cannonclick() {
  setCamera(maincamera, false);
  if (seccam) seccam->setEnabled(true);
  setActive(canvas, false);
  setActive(canvascannon, true);
  // Counted from one, as in ChooseCannon: scene index 0 is sent as level 1.
  if (AnalyticsService* a = engine().services().analytics)
    a->send("CANNONCLICK", AnalyticsProps().add("level_number", activelevel + 1));
}

void Test::CloseChooseCannon() {
  // The stop lives in the camera's z alone, so resetting that is enough to make the chooser reopen
  // at the first one.
  if (secondcamera) {
    Vec3 p = secondcamera->transform.position();
    secondcamera->transform.setPosition({p.x, p.y, kFirstStop});
  }
  if (seccam) seccam->setEnabled(false);
  setCamera(maincamera, true);
  setActive(canvascannon, false);
  setActive(canvas, true);
}

void Test::DeleteSmth() {
  if (PrefsStore* prefs = engine().services().prefs) {
    // The stored cannon id goes too, so ChooseCannon's next start falls back to 0.
    prefs->deleteAll();
    prefs->save();
  }
}

}  // namespace salvo
