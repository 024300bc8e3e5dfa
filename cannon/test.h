// Opens and closes the cannon chooser, and erases the preferences store.
#pragma once

#include "platform/core/reflect.h"

namespace salvo {

class Camera;

class Test : public Component {
  SALVO_COMPONENT(Test)
 public:
  int activelevel = 0;
  GameObject* canvascannon = nullptr;
  GameObject* canvas = nullptr;
  GameObject* maincamera = nullptr;
  GameObject* secondcamera = nullptr;
  GameObject* choosecannon = nullptr;
  Camera* seccam = nullptr;

  void onStart() override;
  // The start screen's cannon button: the chooser opens where its camera was left.
  void Cannonclick();
  // The chooser's close button: back to the first stop, nothing chosen.
  void CloseChooseCannon();
  // Every stored key goes; components read their keys afresh when they next start.
  void DeleteSmth();
};

}  // namespace salvo
