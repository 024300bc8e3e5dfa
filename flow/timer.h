// The game-over panel's countdown: drains over `timeAmt` seconds of game time once a failure
// has shown the panel, then restarts the level.
#pragma once

#include "platform/core/reflect.h"

namespace salvo {

class Image;
class TextLabel;

class Timer : public Component {
  SALVO_COMPONENT(Timer)
 public:
  Ref<Image> fillImg;
  float timeAmt = 10;
  float time = 0;
  Ref<TextLabel> scoreText;
  ObjectRef canvas;
  int activelevel = 0;

  void checkConfiguration(ConfigCheck& check) const override;
  void onStart() override;
  void update() override;
};

}  // namespace salvo
