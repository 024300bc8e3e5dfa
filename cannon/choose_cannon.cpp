/*
 * Turns a stored design id into a cannon in the level, and swaps that cannon when the player picks
 * another. onStart goes from the id through kCannonDesigns to a prefab; ChangeCannon goes from the
 * chooser camera's z to a table row and stores that row's id for the next start. DesignName reads
 * `cannonid` to mark the design in play, so it has to follow each choice.
 */
#include "cannon/choose_cannon.h"

#include <string>

#include "cannon/cannon_designs.h"
#include "flow/pref_keys.h"
#include "platform/analytics/analytics.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/prefs/prefs.h"
#include "platform/render/render.h"

namespace salvo {

SALVO_CLASS(ChooseCannon, Component) {
  c.field("cannon", &ChooseCannon::cannon);
  c.field("canvascannon", &ChooseCannon::canvascannon);
  c.field("canvas", &ChooseCannon::canvas);
  c.method("ChangeCannon", &ChooseCannon::ChangeCannon);
}

namespace {

Camera* cameraOf(const ObjectRef& o) {
  return o ? o->get<Camera>() : nullptr;
}

void setCamera(const Ref<Camera>& cam, bool on) {
  if (cam) cam->setEnabled(on);
}

}  // namespace

void ChooseCannon::onStart() {
  activelevel = engine().activeSceneIndex();
  choosecannon = engine().find("ChooseCannon");
  maincamera = engine().find("Main Camera");
  secondcamera = choosecannon ? choosecannon->findChild("SecondCamera") : nullptr;
  seccam = cameraOf(secondcamera);

  // With no store or no stored key the id is 0.
  PrefsStore* prefs = engine().services().prefs;
  cannonid = prefs ? prefs->getInt(prefkeys::kCannonId, 0) : 0;
  // Written back at once, so the key exists from the first level load on.
  if (prefs) {
    prefs->setInt(prefkeys::kCannonId, cannonid);
    prefs->save();
  }

  const char* path = nullptr;
  for (const CannonDesign& d : kCannonDesigns)
    if (d.cannonId == cannonid) path = d.prefab;
  // `cannonid` keeps the unknown value, so DesignName marks no stop as in use until a choice is
  // made.
  if (!path) {
    // A damaged value: play with the first design and leave the stored one for the player to
    // replace by choosing.
    log::line("ChooseCannon: stored \"CannonId\" " + std::to_string(cannonid) +
              " names no cannon design; the default cannon is used");
    path = kCannonDesigns[0].prefab;
  }
  cannon = engine().loadPrefab(path);
  if (cannon) engine().instantiate(*cannon);
}

void ChooseCannon::ChangeCannon() {
  float z = secondcamera ? secondcamera->transform.position().z : 1;
  for (const CannonDesign& d : kCannonDesigns) {
    // Compared exactly: a row is taken only when the camera stands on its very stop value.
    if (z != d.stop) continue;
    // Found by tag, as no reference to the created cannon is kept, and before the new one exists,
    // so the lookup can't hit that.
    if (GameObject* old = engine().findWithTag("cannon")) engine().destroy(old);
    // The level number sent is one above the scene index: index 4 goes out as 5.
    if (AnalyticsService* a = engine().services().analytics)
      a->send("SELECTCANNON", AnalyticsProps()
                                  .add("level_number", activelevel + 1)
                                  .add("cannon_type", std::string(d.name)));
    cannon = engine().loadPrefab(d.prefab);
    cannonid = d.cannonId;
    if (PrefsStore* prefs = engine().services().prefs) {
      prefs->setInt(prefkeys::kCannonId, cannonid);
      prefs->save();
    }
  }
  // The new cannon's own start arms the fire latch.
  if (cannon) engine().instantiate(*cannon);
  // Undoes what Test::Cannonclick switched. The chooser camera is not moved, so it stays at the
  // chosen stop.
  setCamera(seccam, false);
  setCamera(cameraOf(maincamera), true);
  if (canvas) canvas->setActive(true);
  if (canvascannon) canvascannon->setActive(false);
}

}  // namespace salvo
