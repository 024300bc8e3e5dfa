// The chooser's arrows: each moves the chooser camera one stop, and only the arrows that lead
// somewhere are shown.
#pragma once

#include "platform/core/reflect.h"

namespace salvo {

class Camera;

class MoveCamera : public Component {
  SALVO_COMPONENT(MoveCamera)
 public:
  ObjectRef secondcamera;
  ObjectRef choosecannon;
  ObjectRef canvascannon;
  ObjectRef leftarrow;
  ObjectRef rightarrow;
  Ref<Camera> seccam;

  void onStart() override;
  void update() override;
  void LeftArrow();   // one stop towards -80
  void RightArrow();  // one stop towards 0

 private:
  void step(float dz);
};

}  // namespace salvo
