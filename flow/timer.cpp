#include "flow/timer.h"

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
    engine().requestScene(activelevel);
    engine().setTimeScale(1);
    ScoreBarFlags::hit = 0;
    if (scoreText) scoreText->text = "0";
    Test1Flags::check4 = false;
    GreenFlags::check3 = 0;
    Test1Flags::checkball1 = false;
    GreenFlags::check6 = false;
    GreenFlags::combo = 0;
    Return1Flags::k = 0;
    GreenFlags::count = 0;
    ScoreBarFlags::hit1 = 0;
    BoxScriptFlags::fsh = true;
    GameFlags::restartlevel = true;
    GameFlags::attemptnumber = GameFlags::attemptnumber + 1;
  }
}

}  // namespace salvo
