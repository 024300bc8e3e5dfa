#include "flow/attempt_reset.h"

#include <string>

#include "flow/shared_flags.h"
#include "platform/core/engine.h"
#include "platform/ui/ui.h"

namespace salvo {

void resetAttempt(Engine& engine, int levelIndex, const Ref<TextLabel>& scoreText) {
  engine.requestScene(levelIndex);
  engine.setTimeScale(1);
  ScoreBarFlags::hit = 0;
  if (scoreText) scoreText->text = std::to_string(ScoreBarFlags::hit);
  Test1Flags::check4 = false;
  GreenFlags::check3 = 0;
  Test1Flags::checkball1 = false;
  GreenFlags::check6 = false;
  GreenFlags::combo = 0;
  GreenFlags::count = 0;
  ScoreBarFlags::hit1 = 0;
  BoxScriptFlags::fsh = true;
  GameFlags::restartlevel = true;
  GameFlags::attemptnumber = GameFlags::attemptnumber + 1;
  // A press already down now must not fire into the new attempt.
  CannonScriptFlags::heldover = engine.input().fire1;
}

}  // namespace salvo
