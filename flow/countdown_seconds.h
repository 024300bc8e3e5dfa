// The whole seconds left on the game-over countdown, written inside its ring: the ring alone
// does not say how long the player has to decide.
#pragma once

#include <cstddef>
#include <string>

#include "platform/core/reflect.h"

namespace salvo {

class TextLabel;
class Timer;

class CountdownSeconds : public Component {
  SALVO_COMPONENT(CountdownSeconds)
 public:
  void update() override;

 private:
  // The timer and label, looked up again when the ring or either object's components change
  // (components only come, so the same count holds the same ones).
  ObjectId ring_;
  size_t ringComponents_ = 0, ownComponents_ = 0;
  Ref<Timer> timer_;
  Ref<TextLabel> label_;
  int shownValue_ = -1;  // and the text it last wrote for it
  std::string shown_;
};

}  // namespace salvo
