// Shows on the cannon that a shield is ready: from the moment one is pending until the ball it
// protects leaves the barrel (that ball carries its own aura). When the ball lands without
// using the shield, the mark comes back for the next one. Presentation only.
#pragma once

#include "platform/core/math.h"
#include "platform/core/reflect.h"

namespace salvo {

class ShieldMark : public Component {
  SALVO_COMPONENT(ShieldMark)
 public:
  ObjectRef mark;        // the visuals; active exactly while the mark shows
  Vec3 offset{0, 0, 0};  // from the cannon's position, in world axes
  float period = 1.0f;   // seconds of one breath
  float swell = 0.1f;    // share of its scale it grows at the top of a breath

  // A shield is pending and no ball carrying it is out.
  bool ready() const;
  bool shown() const { return mark && mark->activeSelf(); }

  void checkConfiguration(ConfigCheck& check) const override;
  void onStart() override;
  void update() override;

 private:
  GameObject* cannon() const;
  Vec3 scale_{1, 1, 1};
  float t_ = 0;
};

}  // namespace salvo
