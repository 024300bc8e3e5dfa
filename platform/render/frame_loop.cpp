#include "platform/render/frame_loop.h"

#include <algorithm>
#include <utility>

#include "platform/core/engine.h"

namespace salvo {

FrameLoop::FrameLoop(Engine& engine, std::function<double()> clock)
    : engine_(engine), clock_(std::move(clock)), last_(clock_()) {}

void FrameLoop::setPauseOnFocusLoss(bool on) {
  pauseOnFocusLoss_ = on;
  update();
}
void FrameLoop::setFocusLost(bool lost) {
  focusLost_ = lost;
  update();
}
void FrameLoop::setMinimized(bool minimized) {
  minimized_ = minimized;
  update();
}
void FrameLoop::setBackground(bool background) {
  background_ = background;
  update();
}

void FrameLoop::update() {
  const bool p = (pauseOnFocusLoss_ && focusLost_) || minimized_ || background_ ||
                 (overlayShowing && overlayShowing());
  if (p == paused_) return;
  paused_ = p;
  engine_.setPaused(p);
  // No catch-up for the time spent away; the part of a tick played before it stays owed.
  last_ = clock_();
  if (onPauseChange) onPauseChange(p);
}

double FrameLoop::lap() {
  const double now = clock_();
  const double dt = now - last_;
  last_ = now;
  return dt;
}

double FrameLoop::frame(const std::function<bool()>& tick) {
  const double dt = lap();
  if (paused_) return dt;
  acc_ += std::min(dt, kMaxFrameSeconds);
  int steps = 0;
  while (acc_ >= Engine::kTick && steps < kMaxTicksPerFrame) {
    acc_ -= Engine::kTick;
    ++steps;
    ++ticks_;
    if (!tick()) return dt;
  }
  if (steps == kMaxTicksPerFrame) acc_ = 0;
  if (steady_)
    acc_ += std::clamp(Engine::kTick / 2 - acc_, -kLean * Engine::kTick, kLean * Engine::kTick);
  return dt;
}

int FrameLoop::everyNth(bool watched, bool measuring) {
  const double now = clock_();
  const uint64_t scene = engine_.hasScene() ? engine_.sceneGeneration() : 0;
  if (scene != idleScene_) {
    idleScene_ = scene;
    sceneOpened_ = now;
    touched_ = false;
  }
  return !touched_ && !watched && !measuring && now - sceneOpened_ >= kIdleAfter ? 2 : 1;
}

}  // namespace salvo
