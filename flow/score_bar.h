// The level's progress bar: its width follows the pieces broken in this attempt, full at
// `max`, wider past it.
#pragma once

#include "flow/shared_flags.h"
#include "platform/core/reflect.h"

namespace salvo {

class Image;

class ScoreBar : public Component, public ScoreBarFlags {
  SALVO_COMPONENT(ScoreBar)
 public:
  Ref<Image> currentBar;
  float max = 11;
  float x = 0;

  void checkConfiguration(ConfigCheck& check) const override;
  void onStart() override;
  void update() override;
};

}  // namespace salvo
