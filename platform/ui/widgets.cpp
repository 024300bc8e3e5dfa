#include "platform/ui/widgets.h"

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
  if (!button) button = gameObject().get<Button>();
  update();
}

void InteractableLook::update() {
  bool open = button && button->interactable;
  if (locked && locked->activeSelf() == open) locked->setActive(!open);
  if (unlocked && unlocked->activeSelf() != open) unlocked->setActive(open);
}

}  // namespace salvo
