#include "targets/armed_look.h"

#include <cmath>

#include "platform/core/config_check.h"
#include "platform/core/engine.h"
#include "platform/physics/physics.h"
#include "platform/render/render.h"

namespace salvo {

SALVO_CLASS(ArmedLook, Component) {
  c.field("trigger", &ArmedLook::trigger);
  c.field("looks", &ArmedLook::looks);
  c.field("glow", &ArmedLook::glow);
  c.field("dim", &ArmedLook::dim);
  c.field("fade", &ArmedLook::fade);
  c.field("period", &ArmedLook::period);
  c.field("glowMin", &ArmedLook::glowMin);
  c.field("glowMax", &ArmedLook::glowMax);
}

void ArmedLook::checkConfiguration(ConfigCheck& check) const {
  check.needSet(trigger, "trigger");
  if (trigger && !trigger->isTrigger) check.warn("\"trigger\" is not a trigger volume");
  if (looks.empty()) check.warn("\"looks\" names no surface");
  for (const auto& r : looks) check.needSet(r, "looks");
  if (period <= 0) check.warn("\"period\" must be above 0");
}

// Activity is tested before enabled(), since a collider can stay enabled on an object that is
// inactive.
ArmedLook::State ArmedLook::state() const {
  // The break takes the trigger with the piece's other plain children.
  if (!trigger || !trigger->gameObject().activeInHierarchy()) return State::kBroken;
  return trigger->enabled() ? State::kArmed : State::kWaiting;
}

Color ArmedLook::ownColour() const {
  if (!base_.empty()) return base_[0];
  return !looks.empty() && looks[0] ? looks[0]->color : Color{1, 1, 1, 1};
}

// After the start the live scale may be in mid-pulse, so the saved one is used. A rest scale of 2
// gives 2 * 1.12 = 2.24.
Vec3 ArmedLook::glowFullScale() const {
  // Before the start the halo still has its own scale.
  Vec3 rest = started() ? glowScale_ : glow ? glow->transform.localScale : Vec3{};
  return rest * (1 + kSwell);
}

namespace {
// The grey a waiting surface leans to: light and even, so the piece stays in sight.
Color waiting(const Color& c, float dim, float fade) {
  const float grey = 0.3f * c.r + 0.59f * c.g + 0.11f * c.b;
  const float g = 0.55f + 0.3f * grey;
  return {c.r + (g - c.r) * dim, c.g + (g - c.g) * dim, c.b + (g - c.b) * dim, c.a * fade};
}
}  // namespace

void ArmedLook::onStart() {
  for (const auto& r : looks) base_.push_back(r ? r->color : Color{});
  // Every other part in sight now (the fragments wait hidden for the break) but the halo.
  std::vector<GameObject*> todo{&gameObject()};
  while (!todo.empty()) {
    GameObject* o = todo.back();
    todo.pop_back();
    if (!o->activeSelf() || o == glow.get()) continue;
    if (auto* r = o->get<MeshRenderer>()) {
      bool isLook = false;
      for (const auto& l : looks) isLook = isLook || l.get() == r;
      if (!isLook) rest_.emplace_back(r, r->color);
    }
    for (GameObject* ch : o->children()) todo.push_back(ch);
  }
  if (glow) {
    glowScale_ = glow->transform.localScale;
    if (auto* r = glow->get<MeshRenderer>()) glowColor_ = r->color;
  }
  show(state());
}

void ArmedLook::update() {
  // The remainder keeps t_ within one period: with period 0.8, 0.79 + 0.02 wraps to 0.01. A period
  // of 0 or less is replaced by 1, here and in show(), to avoid dividing by zero.
  t_ = std::fmod(t_ + engine().deltaTime(), period > 0 ? period : 1.0f);
  show(state());
}

void ArmedLook::show(State s) {
  if (s == State::kBroken) {
    if (glow) glow->setActive(false);
    return;
  }
  const bool armed = s == State::kArmed;
  // 0 .. 1 .. 0 over one period, eased at both ends; only the armed look pulses.
  const float wave =
      armed ? 0.5f - 0.5f * std::cos(t_ / (period > 0 ? period : 1.0f) * 2 * kPi) : 0.0f;
  for (size_t i = 0; i < looks.size() && i < base_.size(); ++i) {
    MeshRenderer* r = looks[i].get();
    if (!r) continue;
    if (armed) {
      r->color = base_[i];
      r->emission = glowMin + (glowMax - glowMin) * wave;
    } else {
      r->color = waiting(base_[i], dim, fade);
      r->emission = 0;
    }
  }
  for (auto& [r, own] : rest_)
    if (r) r->color = armed ? own : waiting(own, dim, fade);
  if (glow) {
    glow->setActive(armed);
    if (armed) {
      glow->transform.localScale = glowScale_ * (1 + kSwell * wave);
      if (auto* r = glow->get<MeshRenderer>())
        r->color = {glowColor_.r, glowColor_.g, glowColor_.b, glowColor_.a * (0.6f + 0.4f * wave)};
    }
  }
}

}  // namespace salvo
