// Input in a browser page: the page's pointer events (touch, mouse, pen) and the space key,
// fed in by the page script in canvas CSS pixels, which are the engine's screen units.
//
// Any pointer down holds "Fire1"; the primary pointer (the first finger, or the mouse) is the
// UI pointer. Presses and releases between two game ticks are latched, so a tap shorter than
// a tick still reaches the UI as a down and an up, and holds "Fire1" for that tick.
#pragma once

#include <set>

#include "platform/core/engine.h"

namespace salvo::web {

class WebInput : public InputProvider {
 public:
  void pointerDown(int id, bool primary, Vec2 at);
  void pointerMove(int id, bool primary, Vec2 at);
  // Also for a cancelled pointer (the browser took the gesture over).
  void pointerUp(int id, bool primary, Vec2 at);
  void space(bool down);
  // Everything released (the page was hidden: its releases may never come).
  void releaseAll();

  void sample(long frame, InputState& out) override;
  bool held() const { return space_ || !pointers_.empty(); }

 private:
  std::set<int> pointers_;
  bool space_ = false;
  bool downLatched_ = false, upLatched_ = false, heldLatched_ = false;
  Vec2 pointer_{270, 480};
};

}  // namespace salvo::web
