// Small pieces of UI behaviour that scenes wire up without game code: a panel that buttons
// show and hide, a button that looks locked while it cannot be pressed, a panel that fades in
// when it shows, and short-lived texts that stack instead of covering each other.
#pragma once

#include <algorithm>

#include "platform/core/config_check.h"
#include "platform/core/math.h"
#include "platform/core/reflect.h"

namespace salvo {

class Button;
class CanvasGroup;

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

// Fades its object in whenever it comes into sight: the CanvasGroup on the same object is at
// alpha 0 while the object is unseen (inactive, or shrunk to nothing by its own or an
// ancestor's scale) and rises to 1 over `duration` seconds from the first frame it is seen.
// Only the look changes: buttons below it answer from the moment it shows, as without it.
// The time is the frame's, not the game's, so a changed time scale does not hurry or slow it.
class FadeIn : public Component {
  SALVO_COMPONENT(FadeIn)
 public:
  float duration = 0.3f;

  void checkConfiguration(ConfigCheck& check) const override;
  void onEnable() override;
  void update() override;
  // 0 before the first seen frame, 1 once faded in.
  float progress() const { return duration > 0 ? std::min(1.0f, shown_ / duration) : 1.0f; }

 private:
  CanvasGroup* group() const;
  void apply();
  float shown_ = 0;  // seconds seen so far
};

// A short-lived text's place among its siblings that carry one too: alone it takes the top
// slot (its rect's own position); spawned while others still show, it takes the slot below the
// lowest of them, `spacing` reference pixels further down, and past `slots` it starts at the
// top again. Every text rises by `rise` over `riseTime` seconds of game time along the same
// curve, so an older text, higher up, has always risen at least as far as a newer one below it.
class FloatStack : public Component {
  SALVO_COMPONENT(FloatStack)
 public:
  float spacing = 170;
  float rise = 90;
  float riseTime = 1;
  int slots = 6;

  void checkConfiguration(ConfigCheck& check) const override;
  void onLoad() override;
  void onEnable() override;
  void update() override;
  int slot() const { return slot_; }

 private:
  void place();
  Vec2 base_;
  int slot_ = -1;  // taken on the first enable
  float age_ = 0;
};

}  // namespace salvo
