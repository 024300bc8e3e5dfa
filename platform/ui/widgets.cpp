/*
 * Four small components, driven by engine callbacks or by button calls. The toggle and the locked
 * look switch objects active or inactive. FadeIn turns the time it has been seen into a progress
 * and writes that to the CanvasGroup's alpha; FloatStack turns its age and slot into a position,
 * measured from a base taken at load.
 */
#include "platform/ui/widgets.h"

#include "platform/core/engine.h"
#include "platform/ui/ui.h"

namespace salvo {

SALVO_CLASS(ActiveToggle, Component) {
  c.method("Show", &ActiveToggle::Show);
  c.method("Hide", &ActiveToggle::Hide);
  c.method("Toggle", &ActiveToggle::Toggle);
}

void ActiveToggle::Show() {
  gameObject().setActive(true);
}

void ActiveToggle::Hide() {
  gameObject().setActive(false);
}

void ActiveToggle::Toggle() {
  gameObject().setActive(!gameObject().activeSelf());
}

SALVO_CLASS(InteractableLook, Component) {
  c.field("button", &InteractableLook::button);
  c.field("locked", &InteractableLook::locked);
  c.field("unlocked", &InteractableLook::unlocked);
}

void InteractableLook::onStart() {
  // A button wired in the scene wins; the lookup fills an empty reference.
  if (!button) button = gameObject().get<Button>();
  update();
}

void InteractableLook::update() {
  // With no button at all this is false, so the locked look shows.
  bool open = button && button->interactable;
  if (locked && locked->activeSelf() == open) locked->setActive(!open);
  if (unlocked && unlocked->activeSelf() != open) unlocked->setActive(open);
}

SALVO_CLASS(FadeIn, Component) {
  c.field("duration", &FadeIn::duration);
}

namespace {

// Shrunk to nothing by its own scale or an ancestor's (a panel kept hidden that way).
bool shrunk(const GameObject& obj) {
  for (const GameObject* o = &obj; o; o = o->parent())
    if (o->transform.localScale.x == 0 || o->transform.localScale.y == 0) return true;
  return false;
}

}  // namespace

void FadeIn::checkConfiguration(ConfigCheck& check) const {
  check.needOwn<CanvasGroup>();
  if (duration < 0) check.warn("\"duration\" is negative");
}

CanvasGroup* FadeIn::group() const {
  return gameObject().get<CanvasGroup>();
}

void FadeIn::apply() {
  if (CanvasGroup* g = group()) {
    float t = progress();
    // Halfway, t = 0.5 gives 1 - 0.125 = 0.875.
    g->alpha = 1 - (1 - t) * (1 - t) * (1 - t);  // eases out: quick at first, settling
  }
}

// Each enable restarts the fade from alpha 0, except that a duration of zero or less gives 1 at
// once.
void FadeIn::onEnable() {
  shown_ = 0;
  apply();
}

void FadeIn::update() {
  // The frame that shows the object draws it unseen; the fade counts from the next one.
  if (shrunk(gameObject()))
    shown_ = 0;
  else if (shown_ < duration)
    shown_ = std::min(duration, shown_ + Engine::kTick);
  apply();
}

SALVO_CLASS(FloatStack, Component) {
  c.field("spacing", &FloatStack::spacing);
  c.field("rise", &FloatStack::rise);
  c.field("riseTime", &FloatStack::riseTime);
  c.field("slots", &FloatStack::slots);
}

void FloatStack::checkConfiguration(ConfigCheck& check) const {
  check.needOwn<RectTransform>();
  if (slots < 1) check.warn("\"slots\" is below 1");
  if (riseTime <= 0) check.warn("\"riseTime\" is not positive");
}

void FloatStack::onLoad() {
  // Read before place() first writes the position; taken later, the base would already contain a
  // slot offset and some rise.
  if (auto* rt = gameObject().get<RectTransform>()) base_ = rt->position;
}

void FloatStack::onEnable() {
  // A slot once taken is kept when the object is enabled again.
  if (slot_ < 0) {
    int lowest = -1;
    if (GameObject* parent = gameObject().parent())
      for (GameObject* o : parent->children()) {
        if (o == &gameObject() || !o->activeSelf() || o->destroyPending()) continue;
        if (const auto* other = o->get<FloatStack>(); other && other->slot_ >= 0)
          lowest = std::max(lowest, other->slot_);
      }
    // With siblings in slots 0 and 1 this takes 2; with one in slot 5 of 6, the next would be 6,
    // so it wraps to 0.
    slot_ = lowest + 1 < std::max(1, slots) ? lowest + 1 : 0;
  }
  place();
}

void FloatStack::update() {
  age_ += engine().deltaTime();
  place();
}

void FloatStack::place() {
  auto* rt = gameObject().get<RectTransform>();
  if (!rt) return;
  float t = riseTime > 0 ? std::clamp(age_ / riseTime, 0.0f, 1.0f) : 1.0f;
  float risen = rise * (1 - (1 - t) * (1 - t));  // eases out
  // For slot 2, t = 0.5 and the default spacing and rise, y is the base - 340 + 67.5.
  rt->position = {base_.x, base_.y - static_cast<float>(std::max(slot_, 0)) * spacing + risen};
}

}  // namespace salvo
