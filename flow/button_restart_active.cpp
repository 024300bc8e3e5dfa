#include "flow/button_restart_active.h"

#include "flow/shared_flags.h"
#include "platform/core/engine.h"
#include "platform/ui/ui.h"

namespace salvo {

SALVO_CLASS(ButtonRestartActive, Component) {
  c.method("restartActiveScene", &ButtonRestartActive::restartActiveScene);
}

void ButtonRestartActive::onStart() {
  canvas = engine().find("Canvas");
  GameObject* label = canvas ? canvas->findChild("ScoreTextFinal") : nullptr;
  scoreText = label ? label->get<TextLabel>() : nullptr;
  activelevel = engine().activeSceneIndex();
}

void ButtonRestartActive::restartActiveScene() {
  // The request comes first; the writes below are in place before the reloaded level runs.
  engine().requestScene(activelevel);
  engine().setTimeScale(1);
  ScoreBarFlags::hit = 0;
  if (scoreText) scoreText->text = "0";
  Test1Flags::check4 = false;
  GreenFlags::check3 = 0;
  Test1Flags::checkball1 = false;
  GreenFlags::check6 = false;
  GreenFlags::combo = 0;
  GreenFlags::count = 0;
  ButtonShieldFlags::check = true;
  ScoreBarFlags::hit1 = 0;
  BoxScriptFlags::fsh = true;
  AdsScrFlags::m = true;
  GameFlags::restartlevel = true;
  GameFlags::attemptnumber = GameFlags::attemptnumber + 1;
}

}  // namespace salvo
