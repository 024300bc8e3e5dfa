#include "extras/shield_mark.h"

#include <cmath>

#include "cannon/cannon_script.h"
#include "flow/shared_flags.h"
#include "platform/core/config_check.h"
#include "platform/core/engine.h"

namespace salvo {

SALVO_CLASS(ShieldMark, Component) {
  c.field("mark", &ShieldMark::mark);
  c.field("offset", &ShieldMark::offset);
  c.field("period", &ShieldMark::period);
  c.field("swell", &ShieldMark::swell);
}

void ShieldMark::checkConfiguration(ConfigCheck& check) const {
  check.needSet(mark, "mark");
  if (period <= 0) check.warn("\"period\" must be above 0");
}

void ShieldMark::onStart() {
  if (mark) scale_ = mark->transform.localScale;
  update();
}

GameObject* ShieldMark::cannon() const {
  // The chooser may replace the cannon, and a burst hides it: asked again every frame.
  return engine().findWithTag("cannon");
}

bool ShieldMark::ready() const {
  if (!AdsScrFlags::ballcheck) return false;
  GameObject* c = cannon();
  if (!c) return false;
  const CannonScript* gun = c->get<CannonScript>();
  if (!gun) return false;
  // The ball that left with the shield's aura still flies: the mark rides with it.
  const GameObject* ball = gun->newCannonball1.get();
  return !(ball && ball->findChild("Aura(Clone)"));
}

void ShieldMark::update() {
  if (!mark) return;
  const bool on = ready();
  if (mark->activeSelf() != on) mark->setActive(on);
  if (!on) return;
  if (GameObject* c = cannon()) mark->transform.setPosition(c->transform.position() + offset);
  const float p = period > 0 ? period : 1.0f;
  t_ = std::fmod(t_ + engine().deltaTime(), p);
  const float wave = 0.5f - 0.5f * std::cos(t_ / p * 2 * kPi);
  mark->transform.localScale = scale_ * (1 + swell * wave);
}

}  // namespace salvo
