#include "platform/render/input_latency.h"

#include <algorithm>
#include <cmath>

#include "platform/core/engine.h"

namespace salvo {
namespace {

// A press that made nothing in this long made nothing at all.
constexpr double kExpire = 1.0;
// A long session keeps a bounded record; the figures are of the latest presses.
constexpr size_t kKept = 4096;

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  size_t i = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())));
  std::nth_element(v.begin(), v.begin() + static_cast<long>(i), v.end());
  return v[i];
}

}  // namespace

void InputLatency::press(double at, double received) {
  presses_.push_back({at, received});
}

void InputLatency::drawn(Engine& engine, double at) {
  std::vector<const GameObject*> now;
  if (engine.hasScene())
    for (auto& obj : engine.scene().objects())
      if (obj->name == name_ && obj->activeInHierarchy()) now.push_back(obj.get());
  bool fresh = false;
  for (const GameObject* o : now)
    fresh = fresh || std::find(seen_.begin(), seen_.end(), o) == seen_.end();
  seen_ = std::move(now);
  const double before = lastDrawn_;
  lastDrawn_ = at;
  presses_.erase(std::remove_if(presses_.begin(), presses_.end(),
                                [&](const Press& p) { return at - p.received > kExpire; }),
                 presses_.end());
  if (!fresh || presses_.empty()) return;
  // The latest press before the frame made the new ball; the ones before it made nothing.
  auto it = std::find_if(presses_.rbegin(), presses_.rend(),
                         [&](const Press& p) { return p.received <= at; });
  if (it == presses_.rend()) return;
  drawnPresses_.push_back(*it);
  if (it->received > before) {
    if (firstFrame_.size() >= 64) firstFrame_.erase(firstFrame_.begin());
    firstFrame_.push_back(it->at);
  }
  presses_.erase(presses_.begin(), it.base());
}

void InputLatency::presented(double at) {
  for (const Press& p : drawnPresses_) {
    if (samples_.size() >= kKept) {
      samples_.erase(samples_.begin());
      fromReceipt_.erase(fromReceipt_.begin());
    }
    samples_.push_back((at - p.at) * 1000.0);
    fromReceipt_.push_back((at - p.received) * 1000.0);
  }
  drawnPresses_.clear();
}

void InputLatency::shownByBrowser(double at, double seconds) {
  // The browser's stamp is the event's, as the driver passed it on (to well under a ms).
  auto it = std::find_if(firstFrame_.begin(), firstFrame_.end(),
                         [&](double p) { return std::fabs(p - at) < 0.0005; });
  if (it == firstFrame_.end()) return;
  firstFrame_.erase(it);
  if (byBrowser_.size() >= kKept) byBrowser_.erase(byBrowser_.begin());
  byBrowser_.push_back(seconds * 1000.0);
}

InputLatency::Figures InputLatency::figures(From from) const {
  const std::vector<double>& v = from == From::kReceipt   ? fromReceipt_
                                 : from == From::kBrowser ? byBrowser_
                                                          : samples_;
  Figures f;
  f.count = static_cast<long>(v.size());
  f.median = quantile(v, 0.5);
  f.p95 = quantile(v, 0.95);
  return f;
}

}  // namespace salvo
