// The level's cannon: fires one ball per press of "Fire1" while the fire latch allows it, and
// hides the start screen at the first shot.
#pragma once

#include "flow/shared_flags.h"
#include "platform/core/reflect.h"
#include "platform/core/scene.h"

namespace salvo {

class CannonScript : public Component, public CannonScriptFlags {
  SALVO_COMPONENT(CannonScript)
 public:
  float speed = 0;
  const Prefab* cannonball = nullptr;
  ObjectRef newCannonball1;
  const Prefab* aura = nullptr;
  ObjectRef canv;
  ObjectRef menu;
  ObjectRef startMenu;
  ObjectRef settingsMenu;
  ObjectRef startText;
  Color ballcolor{0.18f, 0.18f, 0.18f, 1};
  Vec3 ballvector;
  Vec3 ballvector1;
  Vec3 ballvector2;

  // True when the topmost UI element under the pointer is tagged "Settings".
  bool IsPointerOverUIObject();

  void checkConfiguration(ConfigCheck& check) const override;
  void onStart() override;
  void update() override;

 private:
  void hideStartScreen();
};

}  // namespace salvo
