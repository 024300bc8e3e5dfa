// Small pieces of UI behaviour that scenes wire up without game code: a panel that buttons
// show and hide, and a button that looks locked while it cannot be pressed.
#pragma once

#include "platform/core/reflect.h"

namespace salvo {

class Button;

// Buttons call "Show", "Hide" or "Toggle" on the object that carries it.
class ActiveToggle : public Component {
  SALVO_COMPONENT(ActiveToggle)
 public:
  void Show();
  void Hide();
  void Toggle();
};

// Shows `locked` and hides `unlocked` while the button (on this object unless set) is not
// interactable, and the other way round while it is.
class InteractableLook : public Component {
  SALVO_COMPONENT(InteractableLook)
 public:
  Ref<Button> button;
  ObjectRef locked;
  ObjectRef unlocked;

  void onStart() override;
  void update() override;
};

}  // namespace salvo
