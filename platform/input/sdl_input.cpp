/*
 * Gathers SDL events between frames and reports them once a frame. handle() tracks the mouse
 * button, the fingers and the space key, and latches presses and releases; sample() merges this
 * with an optional second provider and clears the latches. Mouse and fingers together form one
 * pointer: it goes down with the first contact and up with the last.
 */
#include "platform/input/sdl_input.h"

namespace salvo {

bool SdlInput::handle(const SDL_Event& e) {
  switch (e.type) {
    case SDL_MOUSEBUTTONDOWN:
      // SDL can mirror touches as mouse events under this id; the finger cases already handle
      // them, so counting both would double each touch.
      if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) return false;
      pointer_ = {static_cast<float>(e.button.x) * sx_, static_cast<float>(e.button.y) * sy_};
      pointerMoved_ = true;
      if (!mouse_ && fingers_.empty()) downLatched_ = true;
      mouse_ = true;
      heldLatched_ = true;
      return true;
    case SDL_MOUSEBUTTONUP:
      if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) return false;
      pointer_ = {static_cast<float>(e.button.x) * sx_, static_cast<float>(e.button.y) * sy_};
      if (mouse_ && fingers_.empty()) upLatched_ = true;
      mouse_ = false;
      return true;
    case SDL_MOUSEMOTION:
      if (e.motion.which == SDL_TOUCH_MOUSEID) return false;
      pointer_ = {static_cast<float>(e.motion.x) * sx_, static_cast<float>(e.motion.y) * sy_};
      pointerMoved_ = true;
      return true;
    case SDL_FINGERDOWN: {
      // SDL gives finger positions as fractions of the window, so they are multiplied by its size
      // before the scaling mouse positions get.
      Vec2 p{e.tfinger.x * winW_ * sx_, e.tfinger.y * winH_ * sy_};
      if (fingers_.empty() && !mouse_) downLatched_ = true;
      fingers_.insert(e.tfinger.fingerId);
      // Only one finger steers the pointer. After it lifts, fingers still down keep the hold but
      // do not move the pointer; the next finger to land takes over.
      if (!hasPrimary_) {
        primary_ = e.tfinger.fingerId;
        hasPrimary_ = true;
        pointer_ = p;
        pointerMoved_ = true;
      }
      heldLatched_ = true;
      return true;
    }
    case SDL_FINGERMOTION:
      if (hasPrimary_ && e.tfinger.fingerId == primary_) {
        pointer_ = {e.tfinger.x * winW_ * sx_, e.tfinger.y * winH_ * sy_};
        pointerMoved_ = true;
      }
      return true;
    case SDL_FINGERUP:
      if (hasPrimary_ && e.tfinger.fingerId == primary_) {
        pointer_ = {e.tfinger.x * winW_ * sx_, e.tfinger.y * winH_ * sy_};
        hasPrimary_ = false;
      }
      // erase() returns 0 for an unknown finger, so a lift arriving after releaseAll() does not
      // report a second release.
      if (fingers_.erase(e.tfinger.fingerId) && fingers_.empty() && !mouse_) upLatched_ = true;
      return true;
    case SDL_KEYDOWN:
      if (e.key.keysym.sym != SDLK_SPACE) return false;
      // Key repeats are ignored, so a space key still down after releaseAll() does not start a new
      // hold.
      if (!e.key.repeat) {
        space_ = true;
        heldLatched_ = true;
      }
      return true;
    case SDL_KEYUP:
      if (e.key.keysym.sym != SDLK_SPACE) return false;
      space_ = false;
      return true;
    default:
      return false;
  }
}

// Ends every hold without waiting for its release event. The pointer release is still latched, so
// the next sample reports it.
void SdlInput::releaseAll() {
  if ((mouse_ || !fingers_.empty())) upLatched_ = true;
  mouse_ = space_ = false;
  fingers_.clear();
  hasPrimary_ = false;
  heldLatched_ = false;
}

void SdlInput::sample(long frame, InputState& out) {
  if (extra_) extra_->sample(frame, out);
  // The latch keeps a press and release that both fall between two samples visible as one held
  // frame.
  out.fire1 = out.fire1 || held() || heldLatched_;
  // With a second provider, its pointer stands until a real pointer event has come in.
  if (pointerMoved_ || !extra_) out.pointer = pointer_;
  out.pointerDown = out.pointerDown || downLatched_;
  out.pointerUp = out.pointerUp || upLatched_;
  downLatched_ = upLatched_ = heldLatched_ = false;
}

}  // namespace salvo
