// What the window and the page do with real time, written once: the fixed-step accumulator
// that turns it into 60 Hz ticks, the rules that pause the game, and the idle rate of an
// untouched start screen. The driver owns the events, the drawing and the sleeping; it tells
// the loop what happened and asks it what to do.
//
// The ticks do not depend on the display: a frame adds the real time since the last one
// (a stall counts as a quarter of a second at most), runs the whole ticks it holds, six at
// most (the rest is dropped, so a slow machine slows the game rather than spiral), and keeps
// the remainder for the next frame. Time spent paused is never caught up.
#pragma once

#include <cstdint>
#include <functional>

namespace salvo {

class Engine;

class FrameLoop {
 public:
  static constexpr double kMaxFrameSeconds = 0.25;
  static constexpr int kMaxTicksPerFrame = 6;
  // An untouched start screen draws at half the rate after this long (its gates still turn).
  static constexpr double kIdleAfter = 5;

  // `clock`: seconds from any steady origin.
  FrameLoop(Engine& engine, std::function<double()> clock);

  // Why the game may stand still. Losing the focus pauses only with `pauseOnFocusLoss` (a
  // window beside others keeps playing); minimized or hidden, in the background, or under an
  // overlay (a video: asked of `overlayShowing` at every change and every refresh()) always
  // does.
  void setPauseOnFocusLoss(bool on);
  void setFocusLost(bool lost);
  void setMinimized(bool minimized);
  void setBackground(bool background);
  std::function<bool()> overlayShowing;
  // After whatever may have put an overlay up or taken it down (a tick, a press).
  void refresh() { update(); }
  bool paused() const { return paused_; }
  // Away from the player (not just covered): an overlay's own clock stands still too.
  bool away() const { return focusLost_ || minimized_ || background_; }
  // Called after the engine was paused or resumed: the driver releases its held inputs, pauses
  // its sound, forgets its frame deadlines.
  std::function<void(bool paused)> onPauseChange;

  // The real seconds since the last frame (or since the game last paused or resumed), and the
  // clock starts a new frame.
  double lap();
  // One frame of play: lap(), then the ticks it owes, each through `tick`, which returns false
  // to stop at once. Paused, nothing ticks. Returns lap()'s seconds.
  double frame(const std::function<bool()>& tick);
  // On: a display near 60 Hz gets one tick every refresh. Its refreshes come a little early or
  // late (a browser's frame times jitter by a few tenths of a millisecond), and a remainder
  // near a tick's edge would then give a frame no tick and the next two: a press waits a
  // refresh more for its ball. The loop leans the remainder towards the middle of a tick, by
  // at most kLean of a tick a frame, so the jitter never crosses an edge. The game then keeps
  // the display's pace (0.1% slow on a 59.94 Hz one); a display further from 60 Hz, or from a
  // multiple of it, is not held and ticks by the clock as before.
  void setSteadyTicks(bool on) { steady_ = on; }
  static constexpr double kLean = 0.02;
  // Whole ticks run since the loop began.
  long ticks() const { return ticks_; }

  // The player touched, clicked, moved the mouse or pressed a key.
  void touched() { touched_ = true; }
  // One frame every how many refreshes: 2 on a start screen nobody has touched for
  // kIdleAfter, else 1. Never while a script plays along (`watched`: a bot's run is there to
  // be watched) or while `measuring` (auto quality times the frames).
  int everyNth(bool watched, bool measuring);

 private:
  void update();

  Engine& engine_;
  std::function<double()> clock_;
  bool pauseOnFocusLoss_ = false;
  bool focusLost_ = false, minimized_ = false, background_ = false;
  bool paused_ = false;
  double last_ = 0, acc_ = 0;
  bool steady_ = false;
  long ticks_ = 0;
  uint64_t idleScene_ = 0;  // the engine's scene generation; 0 before the first
  double sceneOpened_ = 0;
  bool touched_ = false;
};

}  // namespace salvo
