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
  Timer* timer = ring ? ring->get<Timer>() : nullptr;
  auto* label = gameObject().get<TextLabel>();
  if (!timer || !label) return;
  // Rounded up: "1" stays until the level restarts, never "0" while time is left.
  label->text = std::to_string(static_cast<int>(std::ceil(std::max(0.0f, timer->time))));
}

}  // namespace salvo
