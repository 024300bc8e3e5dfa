// The streak behind a flying ball, lit while the ball's breaks still count. A fire-button frame
// while the ball flies clears the breaks it made (the catch ring then throws it back): from
// that frame the streak goes out, and it comes back only if the ball breaks another piece. The
// catch ring's thrown-back copy never shows it. Presentation only: it reads the flags the
// pieces and the cannon write and turns the streak towards where the ball came from.
#pragma once

#include "platform/core/reflect.h"

namespace salvo {

class BallTrail : public Component {
  SALVO_COMPONENT(BallTrail)
 public:
  ObjectRef trail;  // the streak, a child of the ball pointing along its own +z

  // The ball broke something since it left the cannon and a press has cleared it since.
  bool voided() const;
  bool lit() const { return trail && trail->activeSelf(); }

  void checkConfiguration(ConfigCheck& check) const override;
  void onLoad() override;
  void update() override;

 private:
  int countAtLaunch_ = 0;
  void show();
};

}  // namespace salvo
