// When to start the next displayed frame.
//
// The window asks the driver for vsync. Some drivers accept the request and still return from
// every swap at once (a software rasteriser on a virtual display does), so the pacer watches
// the time between presents: while they come well inside the refresh period, vsync is not
// there and the pacer sleeps to the refresh deadline instead. Deadlines follow each other a
// period apart; a frame that is late starts the next one at once, with no catch-up burst.
// The game tick does not depend on any of this: it runs from its own 60 Hz accumulator.
#pragma once

namespace salvo {

class FramePacer {
 public:
  // refreshHz <= 0 (unknown) counts as 60.
  FramePacer(double refreshHz, bool vsyncRequested);

  double period() const { return period_; }
  // True while the swap is trusted to wait for the display.
  bool vsyncEffective() const { return vsync_; }

  // Called with the time (seconds, any steady origin) at which a frame was presented; returns
  // how long to sleep before starting the next one.
  double presented(double now);
  // No frame was presented this round (nothing changed on screen): the time to wait for the
  // next deadline. Waiting does not count against vsync.
  double skipped(double now);

  // Forget deadlines (after a pause), so the first frame back starts at once.
  void reset();

  // One frame every `n` refreshes (1: every refresh), for a screen nobody is touching.
  void setEveryNth(int n) { everyNth_ = n < 1 ? 1 : n; }
  int everyNth() const { return everyNth_; }

 private:
  double untilDeadline(double now);

  double period_;
  bool vsync_;
  bool havePresent_ = false, haveDeadline_ = false;
  double lastPresent_ = 0, deadline_ = 0;
  int quick_ = 0;  // presents in a row that came much sooner than a refresh
  int everyNth_ = 1;
};

}  // namespace salvo
