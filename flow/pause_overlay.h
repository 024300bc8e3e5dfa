// "PAUSED" over the game while the app is paused (the window lost focus, was minimised or
// went to the background): its child "Veil" shows exactly while the engine is paused.
#pragma once

#include "platform/core/reflect.h"

namespace salvo {

class PauseOverlay : public Component {
  SALVO_COMPONENT(PauseOverlay)
 public:
  void onStart() override;
  void onPauseChange(bool paused) override;
};

}  // namespace salvo
