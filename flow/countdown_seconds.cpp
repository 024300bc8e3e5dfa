#include "flow/countdown_seconds.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "flow/timer.h"
#include "platform/ui/ui.h"

namespace salvo {

SALVO_CLASS(CountdownSeconds, Component) {}

void CountdownSeconds::update() {
  GameObject* ring = gameObject().parent();
  const ObjectId ringId = ring ? ring->id() : ObjectId{};
  if (ringId != ring_ || (ring && ring->components().size() != ringComponents_) ||
      gameObject().components().size() != ownComponents_) {
    ring_ = ringId;
    ringComponents_ = ring ? ring->components().size() : 0;
    ownComponents_ = gameObject().components().size();
    timer_ = ring ? ring->get<Timer>() : nullptr;
    label_ = gameObject().get<TextLabel>();
  }
  if (!timer_ || !label_) return;
  // Rounded up: "1" stays until the level restarts, never "0" while time is left.
  const int left = static_cast<int>(std::ceil(std::max(0.0f, timer_->time)));
  // The text is made again only when the second changed or someone else wrote the label.
  if (left != shownValue_ || label_->text != shown_) {
    shownValue_ = left;
    shown_ = std::to_string(left);
    label_->text = shown_;
  }
}

}  // namespace salvo
