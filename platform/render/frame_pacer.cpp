#include "platform/render/frame_pacer.h"

#include <algorithm>

namespace salvo {
namespace {

// Presents this much sooner than a refresh, this many times in a row, mean no vsync. A real
// vsync lets a frame through early now and then (a missed deadline caught up), never a run.
constexpr double kQuickFraction = 0.7;
constexpr int kQuickRun = 8;

}  // namespace

FramePacer::FramePacer(double refreshHz, bool vsyncRequested)
    : period_(1.0 / (refreshHz > 0 ? std::clamp(refreshHz, 20.0, 500.0) : 60.0)),
      vsync_(vsyncRequested) {}

void FramePacer::reset() {
  havePresent_ = haveDeadline_ = false;
  quick_ = 0;
}

double FramePacer::untilDeadline(double now) {
  if (!haveDeadline_) {
    deadline_ = now;
    haveDeadline_ = true;
  }
  deadline_ += period_ * everyNth_;
  // Late: go on at once and count the period from here.
  if (deadline_ < now) deadline_ = now;
  return deadline_ - now;
}

double FramePacer::presented(double now) {
  if (vsync_ && havePresent_) {
    quick_ = now - lastPresent_ < period_ * kQuickFraction ? quick_ + 1 : 0;
    if (quick_ >= kQuickRun) vsync_ = false;
  }
  lastPresent_ = now;
  havePresent_ = true;
  if (vsync_) {
    // The swap returned at a refresh: the next one is a period on (or the swap after the
    // refreshes to leave out, most of their time spent asleep).
    deadline_ = now;
    haveDeadline_ = true;
    return period_ * (everyNth_ - 1) * 0.8;
  }
  return untilDeadline(now);
}

double FramePacer::skipped(double now) {
  // The interval to the next present includes this wait: it says nothing about the swap.
  havePresent_ = false;
  return untilDeadline(now);
}

}  // namespace salvo
