// Graphics quality: what the renderer spends on a frame. It never changes what the game does,
// only how the picture is made.
//
// The setting is stored with the preferences ("GraphicsQuality": 0 auto, 1 high, 2 low;
// absent = auto). "high" and "low" are fixed steps; "auto" starts high, watches the first
// seconds of drawing and steps down, one step at a time, until frames fit the display's
// refresh period, then keeps that step for the run:
//   0 high: soft shadows, full resolution
//   1 hard shadows (one filtered look-up)
//   2 low: no shadows
//   3 low at 3/4 of the resolution (the canvas stays sharp: it is drawn at full resolution)
//   4 low at 1/2 of the resolution
#pragma once

#include <string>
#include <vector>

namespace salvo {

enum class QualitySetting { kAuto = 0, kHigh = 1, kLow = 2 };

inline constexpr const char* kQualityPrefKey = "GraphicsQuality";

// "auto", "high", "low".
const char* qualityName(QualitySetting s);
bool parseQuality(const std::string& name, QualitySetting& out);
// A stored value; anything unknown is auto.
QualitySetting qualityFromStored(int v);

struct QualityStep {
  int shadowMapSize = 1024;  // texels; 0 = no shadows
  bool softShadows = true;
  float resolutionScale = 1;  // of the scene; the canvas is always drawn at full resolution
};

inline constexpr int kHighStep = 0, kLowStep = 2, kLastStep = 4;
QualityStep qualityStep(int step);

// Chooses the step from the time between presented frames.
class QualityGovernor {
 public:
  QualityGovernor(QualitySetting setting, double refreshPeriod);

  int step() const { return step_; }
  QualityStep current() const { return qualityStep(step_); }
  // Auto and still measuring.
  bool measuring() const { return measuring_; }

  // A frame was presented at `now` (seconds, steady clock). `afterPresent`: the frame before it
  // was presented too (with nothing skipped or paused between), so the interval counts.
  // True when the step changed: apply current() before the next frame.
  bool presented(double now, bool afterPresent);

 private:
  double period_;
  int step_;
  bool measuring_;
  double last_ = 0;
  bool haveLast_ = false;
  double windowStart_ = -1;  // first counted present of the current step
  std::vector<double> intervals_;
};

}  // namespace salvo
