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
  Ref<Button> choosebutton;  // set with the scene
  ObjectRef maincamera;
  Ref<Camera> seccam;
  Ref<Camera> maincam;
  ObjectRef secondcamera;
  ObjectRef choosecannon;
  ObjectRef canvas;
  ObjectRef menu;
  ObjectRef startmenu;
  ObjectRef cannontype;
  ObjectRef newcannon;  // the new-cannon marker
  // Seen flags of the four milestone designs, mirrored in "f1" to "f4".
  int f1 = 0, f2 = 0, f3 = 0, f4 = 0;
  // Display animations of the five designs, in stop order; set with the scene.
  Ref<Animator> cannon1;
  Ref<Animator> cannon2;
  Ref<Animator> cannon3;
  Ref<Animator> cannon4;
  Ref<Animator> cannon5;
  int activelevel = 0;
  Ref<TextLabel> infotext;  // set with the scene

  void onStart() override;
  void update() override;

 private:
  void announce(bool pending, float stop);
  void showStop(bool unlocked, const char* caption, int* seen, const char* key);
  void play(const Ref<Animator>& only);
};

}  // namespace salvo
