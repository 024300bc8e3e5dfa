// The first-run coach: on level 1 of a fresh install, until the first piece breaks, a hand
// points at the lit piece's crossing and a line says when to tap. The hand taps while a press
// now would send the ball into the block (the piece turns at a steady rate on level 1). The
// first break ends it for good, stored as "Coached"; erasing the progress brings it back.
#pragma once

#include <string>

#include "platform/core/math.h"
#include "platform/core/reflect.h"

namespace salvo {

class TextLabel;

class FirstRunCoach : public Component {
  SALVO_COMPONENT(FirstRunCoach)
 public:
  ObjectRef hand;       // its fingertip is the rect's pivot, placed under the crossing
  Ref<TextLabel> line;  // the line of text
  ObjectRef hideWhile;  // the start screen's own hint, which the line stands in for
  float reach = 36;     // reference pixels the fingertip stays below the crossing point
  float tapRise = 26;   // reference pixels the hand rises while it taps
  // The line while a ball flies: the hand then steps aside, as a press would void the ball.
  std::string waitText = "NOW WAIT FOR YOUR BALL";

  bool shown() const { return on_; }
  // A press `lead` seconds from now would reach the lit block in time: the hand taps a little
  // ahead, so a player who taps when it does is not late.
  bool pressNow() const { return now_; }
  float lead = 0.15f;

  void checkConfiguration(ConfigCheck& check) const override;
  void onStart() override;
  void update() override;

 private:
  bool hitIfPressedNow() const;
  void finish();
  bool on_ = false, now_ = false;
  float t_ = 0;
  Color rest_;
  std::string tapText_;
};

}  // namespace salvo
