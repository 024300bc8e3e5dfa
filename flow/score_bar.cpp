/*
 * Stretches its own transform each frame by the shared break count over max.
 */
#include "flow/score_bar.h"

#include "platform/core/config_check.h"
#include "platform/ui/ui.h"

namespace salvo {

SALVO_CLASS(ScoreBar, Component) {
  c.field("max", &ScoreBar::max);
}

void ScoreBar::checkConfiguration(ConfigCheck& check) const {
  check.needOwn<Image>();
}

void ScoreBar::onStart() {
  currentBar = gameObject().get<Image>();
  x = 0;
  transform().localScale = {x, 1, 1};
  // Clearing the flag as it is used makes one level advance reset the count just once.
  if (CubeScriptFlags::f) {
    hit1 = 0;
    CubeScriptFlags::f = false;
  }
}

void ScoreBar::update() {
  x = static_cast<float>(hit1) / max;
  transform().localScale = {x, 1, 1};
}

}  // namespace salvo
