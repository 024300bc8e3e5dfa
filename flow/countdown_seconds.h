// The whole seconds left on the game-over countdown, written inside its ring: the ring alone
// does not say how long the player has to decide.
#pragma once

#include "platform/core/reflect.h"

namespace salvo {

class CountdownSeconds : public Component {
  SALVO_COMPONENT(CountdownSeconds)
 public:
  void update() override;
};

}  // namespace salvo
