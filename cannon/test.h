// Opens and closes the cannon chooser, and erases the preferences store.
#pragma once

#include "platform/core/reflect.h"

namespace salvo {

class Camera;

class Test : public Component {
  SALVO_COMPONENT(Test)
 public:
  int activelevel = 0;
  ObjectRef canvascannon;
  ObjectRef canvas;
  ObjectRef maincamera;
  ObjectRef secondcamera;
  ObjectRef choosecannon;
  Ref<Camera> seccam;

  void onStart() override;
  // The start screen's cannon button: the chooser opens where its camera was left.
  void Cannonclick();
  // The chooser's close button: back to the first stop, nothing chosen.
  void CloseChooseCannon();
  // Every stored key goes; components read their keys afresh when they next start.
  void DeleteSmth();
};

}  // namespace salvo
