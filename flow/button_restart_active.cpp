/*
 * Restarts the open level on a button press. onStart keeps the level index and the final score
 * label, which restartActiveScene hands to resetAttempt before setting two flags of its own.
 */
#include "flow/button_restart_active.h"

#include "flow/attempt_reset.h"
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
  resetAttempt(engine(), activelevel, scoreText);
  // A restart, unlike the countdown, also starts the shield offers afresh.
  ButtonShieldFlags::check = true;
  // With `check` true, CannonScript also leaves the start screen up.
  AdsScrFlags::m = true;
}

}  // namespace salvo
