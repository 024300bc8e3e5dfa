// The game-over panel's restart: the open level again, with a cleared score and one more
// attempt counted.
#pragma once

#include "platform/core/reflect.h"

namespace salvo {

class TextLabel;

class ButtonRestartActive : public Component {
  SALVO_COMPONENT(ButtonRestartActive)
 public:
  Ref<TextLabel> scoreText;
  ObjectRef canvas;
  int activelevel = 0;

  void restartActiveScene();
  void onStart() override;
};

}  // namespace salvo
