// A shatter effect: each time its object becomes active, the children of `cr` are blown
// apart from the crystal's own position.
#pragma once

#include "platform/core/reflect.h"

namespace salvo {

class Crystal : public Component {
  SALVO_COMPONENT(Crystal)
 public:
  GameObject* cr = nullptr;

  void Explode();
  void onEnable() override;
};

}  // namespace salvo
