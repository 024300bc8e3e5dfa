// Puts the default cannon design into the level until the player can choose one.
#pragma once

#include <string>

#include "platform/core/reflect.h"

namespace salvo {

class CannonMount : public Component {
  SALVO_COMPONENT(CannonMount)
 public:
  std::string design = "Prefabs/Cannon";
  ObjectRef cannon;

  void onStart() override;
};

}  // namespace salvo
