#include "platform/render/quality.h"

#include <algorithm>

namespace salvo {
namespace {

// After a change, the first frames build new shader variants and textures: not counted.
constexpr double kSettle = 0.5;
// Frames measured per decision, and what "fits" means: most frames within the period, with
// room for the scheduler's jitter.
constexpr size_t kWindow = 45;
constexpr double kFits = 1.2;

}  // namespace

const char* qualityName(QualitySetting s) {
  switch (s) {
    case QualitySetting::kHigh:
      return "high";
    case QualitySetting::kLow:
      return "low";
    default:
      return "auto";
  }
}

bool parseQuality(const std::string& name, QualitySetting& out) {
  for (QualitySetting s : {QualitySetting::kAuto, QualitySetting::kHigh, QualitySetting::kLow})
    if (name == qualityName(s)) {
      out = s;
      return true;
    }
  return false;
}

QualitySetting qualityFromStored(int v) {
  return v == 1 ? QualitySetting::kHigh : v == 2 ? QualitySetting::kLow : QualitySetting::kAuto;
}

QualityStep qualityStep(int step) {
  QualityStep q;
  step = std::clamp(step, 0, kLastStep);
  if (step >= 1) q.softShadows = false;
  if (step >= 2) q.shadowMapSize = 0;
  if (step == 3) q.resolutionScale = 0.75f;
  if (step == 4) q.resolutionScale = 0.5f;
  return q;
}

QualityGovernor::QualityGovernor(QualitySetting setting, double refreshPeriod)
    : period_(refreshPeriod > 0 ? refreshPeriod : 1.0 / 60),
      step_(setting == QualitySetting::kLow ? kLowStep : kHighStep),
      measuring_(setting == QualitySetting::kAuto) {}

bool QualityGovernor::presented(double now, bool afterPresent) {
  double interval = now - last_;
  bool counted = afterPresent && haveLast_;
  last_ = now;
  haveLast_ = true;
  if (!measuring_) return false;
  if (windowStart_ < 0) windowStart_ = now;
  if (!counted || now - windowStart_ < kSettle) return false;
  intervals_.push_back(interval);
  if (intervals_.size() < kWindow) return false;
  // The frame three quarters of the way up: a stall now and then does not count, a frame
  // that only fits half the time does.
  std::vector<double> v = intervals_;
  std::nth_element(v.begin(), v.begin() + v.size() * 3 / 4, v.end());
  double q3 = v[v.size() * 3 / 4];
  intervals_.clear();
  if (q3 <= period_ * kFits || step_ == kLastStep) {
    measuring_ = false;  // this step it is, for the run
    return false;
  }
  ++step_;
  windowStart_ = -1;
  return true;
}

}  // namespace salvo
