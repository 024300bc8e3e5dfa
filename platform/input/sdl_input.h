// Input from SDL: the mouse, touches and the space key hold "Fire1"; the primary pointer's
// position is reported in the engine's screen units (the window's logical size).
//
// SDL turns every touch into a synthetic mouse event as well; those (SDL_TOUCH_MOUSEID) are
// ignored so a tap counts once. Presses and releases between two game ticks are latched, so
// a tap shorter than a tick still reaches the UI as a down and an up, and holds "Fire1" for
// that tick.
#pragma once

#include <SDL2/SDL.h>

#include <set>

#include "platform/core/engine.h"

namespace salvo {

class SdlInput : public InputProvider {
 public:
  // Window pixels -> engine screen units (1 when the screen size is the window's size).
  void setScale(float sx, float sy) {
    sx_ = sx;
    sy_ = sy;
  }
  // The window's size in its own coordinates, for touch positions (normalised by SDL).
  void setWindowSize(float w, float h) {
    winW_ = w;
    winH_ = h;
  }
  // Another source merged in (a script in windowed test runs): its holds and clicks add to ours.
  void setExtra(InputProvider* extra) { extra_ = extra; }

  // Feeds one event; true when it was an input event this provider used.
  bool handle(const SDL_Event& e);
  // Everything released (focus lost: keys and buttons up are never delivered).
  void releaseAll();

  void sample(long frame, InputState& out) override;

  bool held() const { return mouse_ || space_ || !fingers_.empty(); }
  Vec2 pointer() const { return pointer_; }

 private:
  float sx_ = 1, sy_ = 1, winW_ = 540, winH_ = 960;
  bool mouse_ = false, space_ = false;
  std::set<SDL_FingerID> fingers_;
  SDL_FingerID primary_ = 0;
  bool hasPrimary_ = false;
  bool downLatched_ = false, upLatched_ = false, heldLatched_ = false;
  bool pointerMoved_ = false;
  Vec2 pointer_{270, 480};
  InputProvider* extra_ = nullptr;
};

}  // namespace salvo
