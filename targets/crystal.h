// A shatter effect: each time its object becomes active, the children of `cr` are blown
// apart from the crystal's own position.
#pragma once

#include "platform/core/reflect.h"

namespace salvo {

class Crystal : public Component {
  SALVO_COMPONENT(Crystal)
 public:
  ObjectRef cr;

  void Explode();
  void checkConfiguration(ConfigCheck& check) const override;
  void onEnable() override;
  void update() override;

 private:
  // The shards' bodies come alive after this component's on-enable step (children follow
  // their parent), so the push waits for the crystal's next frame step.
  bool pending_ = false;
};

}  // namespace salvo
