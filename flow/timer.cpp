#include "flow/timer.h"

#include "flow/attempt_reset.h"
#include "flow/shared_flags.h"
#include "platform/core/config_check.h"
#include "platform/core/engine.h"
#include "platform/ui/ui.h"

namespace salvo {

SALVO_CLASS(Timer, Component) {
  c.field("timeAmt", &Timer::timeAmt);
}

void Timer::checkConfiguration(ConfigCheck& check) const {
  check.needOwn<Image>();
}

void Timer::onStart() {
  activelevel = engine().activeSceneIndex();
  canvas = engine().find("Canvas");
  GameObject* label = canvas ? canvas->findChild("ScoreTextFinal") : nullptr;
  scoreText = label ? label->get<TextLabel>() : nullptr;
  fillImg = gameObject().get<Image>();
  time = timeAmt;
}

void Timer::update() {
  // Still before the first failure of the process: the panel is only shrunk, not shown.
  if (BoxScriptFlags::p != 0) return;
  if (time > 0) {
    time = time - engine().deltaTime();
    if (fillImg) fillImg->fillAmount = time / timeAmt;
  }
  if (static_cast<double>(time) < 0.01) {
    resetAttempt(engine(), activelevel, scoreText);
    Return1Flags::k = 0;  // the countdown, unlike the restart button, also clears this
  }
}

}  // namespace salvo
