// The unlock milestones of the cannon designs: announces a design that has been earned and
// not yet looked at, and, while the chooser is open, locks or unlocks the choose button and
// plays the display animation of the design at the current stop.
#pragma once

#include "flow/shared_flags.h"
#include "platform/core/reflect.h"

namespace salvo {

class Animator;
class Button;
class Camera;
class TextLabel;

class CannonButtonBlock : public Component, public CannonButtonBlockFlags {
  SALVO_COMPONENT(CannonButtonBlock)
 public:
  Button* choosebutton = nullptr;  // set with the scene
  GameObject* maincamera = nullptr;
  Camera* seccam = nullptr;
  Camera* maincam = nullptr;
  GameObject* secondcamera = nullptr;
  GameObject* choosecannon = nullptr;
  GameObject* canvas = nullptr;
  GameObject* menu = nullptr;
  GameObject* startmenu = nullptr;
  GameObject* cannontype = nullptr;
  GameObject* newcannon = nullptr;  // the new-cannon marker
  // Seen flags of the four milestone designs, mirrored in "f1" to "f4".
  int f1 = 0, f2 = 0, f3 = 0, f4 = 0;
  // Display animations of the five designs, in stop order; set with the scene.
  Animator* cannon1 = nullptr;
  Animator* cannon2 = nullptr;
  Animator* cannon3 = nullptr;
  Animator* cannon4 = nullptr;
  Animator* cannon5 = nullptr;
  int activelevel = 0;
  TextLabel* infotext = nullptr;  // set with the scene

  void onStart() override;
  void update() override;

 private:
  void announce(bool pending, float stop);
  void showStop(bool unlocked, const char* caption, int* seen, const char* key);
  void play(Animator* only);
};

}  // namespace salvo
