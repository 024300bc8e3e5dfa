// Brings the catch ring's model back after a shielded ball breaks it. The ring's triggers stay
// as they are through the break and keep catching balls, so the model must not stay away:
// a fresh copy of it grows back in place over a short moment, and the ring's break works on
// the copy the next time.
#pragma once

#include <string>
#include <vector>

#include "platform/core/reflect.h"

namespace salvo {

class Test1;

class RingRegrow : public Component {
  SALVO_COMPONENT(RingRegrow)
 public:
  ObjectRef model;        // the ring's visible model (the break's exploding parent)
  float delay = 0.3f;     // seconds of game time after the break
  float growTime = 0.5f;  // seconds from nothing to full size

  void onStart() override;
  void update() override;
  // Called by the catch ring when it breaks.
  void Regrow(Test1& ring);

  GameObject* growing() const { return growing_.get(); }

 private:
  void grow(Test1& ring);

  ObjectRef spare_;  // an untouched copy of the model, kept hidden
  ObjectRef growing_;
  std::vector<std::string> partNames_;  // the ring's fragments under the model
  float grown_ = 0;
};

}  // namespace salvo
