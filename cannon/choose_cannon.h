// Creates the level's cannon from the stored design, and makes the design at the chooser's
// current stop the player's cannon when the choose button is pressed.
#pragma once

#include "platform/core/reflect.h"
#include "platform/core/scene.h"

namespace salvo {

class Camera;

class ChooseCannon : public Component {
  SALVO_COMPONENT(ChooseCannon)
 public:
  const Prefab* cannon = nullptr;  // template of the design to create
  ObjectRef choosecannon;
  ObjectRef secondcamera;
  Ref<Camera> seccam;
  ObjectRef maincamera;
  ObjectRef canvascannon;  // set with the scene
  ObjectRef canvas;        // set with the scene
  int cannonid = 0;
  int activelevel = 0;

  void onStart() override;
  // The choose button.
  void ChangeCannon();
};

}  // namespace salvo
