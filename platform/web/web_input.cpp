/*
 * Collects browser events into held state and latches; sample() reports both and clears the
 * latches, so each press or release is seen by one sample.
 */
#include "platform/web/web_input.h"

namespace salvo::web {

void WebInput::pointerDown(int id, bool primary, Vec2 at) {
  if (primary) {
    pointer_ = at;
    // Tested before the insert below, which would make the set non-empty.
    if (pointers_.empty()) downLatched_ = true;
  }
  pointers_.insert(id);
  heldLatched_ = true;
}

void WebInput::pointerMove(int, bool primary, Vec2 at) {
  if (primary) pointer_ = at;
}

void WebInput::pointerUp(int id, bool primary, Vec2 at) {
  if (primary) pointer_ = at;
  // An unknown id erases nothing, so a late release after releaseAll() is not reported twice.
  if (pointers_.erase(id) && pointers_.empty()) upLatched_ = true;
}

void WebInput::space(bool down) {
  if (down && !space_) heldLatched_ = true;
  space_ = down;
}

void WebInput::releaseAll() {
  if (!pointers_.empty()) upLatched_ = true;
  pointers_.clear();
  space_ = false;
  heldLatched_ = false;
}

void WebInput::sample(long, InputState& out) {
  out.fire1 = held() || heldLatched_;
  out.pointer = pointer_;
  out.pointerDown = downLatched_;
  out.pointerUp = upLatched_;
  downLatched_ = upLatched_ = heldLatched_ = false;
}

}  // namespace salvo::web
