/*
 * Runs one clip at a time: showRewardedVideo starts it, update advances its clock and pays once,
 * and close ends it.
 */
#include "platform/ads/window_ads.h"

#include <algorithm>
#include <cmath>

namespace salvo {

void WindowAds::init(const std::string& appKey) {
  calls.inits.push_back(appKey);
  initialised_ = true;
}

bool WindowAds::isRewardedVideoAvailable() {
  ++calls.availabilityQueries;
  return available();
}

void WindowAds::showRewardedVideo() {
  ++calls.shows;
  // The request is counted even when it is ignored.
  if (!initialised_ || showing_) return;
  showing_ = true;
  rewarded_ = false;
  elapsed_ = 0;
  // Raised after the state is set, because without a queue the handlers run inside this call.
  raise(AdEvent::kOpened);
}

void WindowAds::update(float realDt) {
  if (!showing_) return;
  // A stalled window (dragged, stopped in a debugger) does not skip the clip at once.
  elapsed_ += std::clamp(realDt, 0.0f, 0.25f);
  // rewarded_ stops a second payment while the clock runs on until closing.
  if (!rewarded_ && elapsed_ >= kLength) {
    rewarded_ = true;
    raise(AdEvent::kRewarded);
    raise(AdEvent::kEnded);
  }
}

std::string WindowAds::countdownText() const {
  if (rewarded_) return "REWARD EARNED";
  // The small offset absorbs float error: at 2 seconds, 2.9999 rounds up to 3.
  int left = static_cast<int>(std::ceil(kLength - elapsed_ - 1e-4f));
  return "REWARD IN " + std::to_string(std::max(left, 1));
}

WindowAds::Rect WindowAds::closeRect(Vec2 size) {
  // Sized by a 9:16 column at most as wide as the screen: 1600 by 900 gives 506.25, so s is about
  // 55.7.
  float s = std::min(size.x, size.y * 9 / 16) * 0.11f;
  return {size.x - s * 1.35f, s * 0.45f, s, s};
}

WindowAds::Rect WindowAds::learnMoreRect(Vec2 size) {
  float w = std::min(size.x, size.y * 9 / 16) * 0.62f;
  float h = w * 0.24f;
  return {(size.x - w) / 2, size.y * 0.84f - h / 2, w, h};
}

void WindowAds::press(Vec2 p, Vec2 size) {
  if (!showing_) return;
  // Tested first, so the close button wins any overlap.
  if (closeVisible() && closeRect(size).contains(p)) {
    close();
  } else if (learnMoreRect(size).contains(p)) {
    raise(AdEvent::kClicked);
  }
}

void WindowAds::close() {
  if (!showing_ || !closeVisible()) return;
  showing_ = false;
  raise(AdEvent::kClosed);
}

}  // namespace salvo
