// The rewarded video of the game window: a short full-screen "sponsor" clip that the window
// draws over the game (platform/render/gl/video_ad_overlay) while the game is paused.
//
// The clip runs kLength seconds of real time with a countdown ("REWARD IN 3"); its close
// button shows after kCloseAfter seconds. Watched to the end it raises opened, rewarded,
// ended; closing it raises closed (so a closed clip that paid nothing was closed early). The
// "learn more" area raises clicked. This file is the clip's logic and layout; it draws nothing.
#pragma once

#include <string>

#include "platform/ads/ads.h"
#include "platform/core/math.h"

namespace salvo {

class WindowAds : public AdService {
 public:
  static constexpr float kLength = 5.0f;
  static constexpr float kCloseAfter = 2.0f;

  void init(const std::string& appKey) override;
  void setConsent(bool granted) override {
    ++calls.consentCalls;
    calls.consent = granted;
  }
  void setUserId(const std::string& id) override { calls.userId = id; }
  // Once initialised, whenever no clip is on screen.
  bool isRewardedVideoAvailable() override;
  void showRewardedVideo() override;
  void onApplicationPause(bool paused) override { calls.pauses.push_back(paused); }

  // --- the window's side ---
  bool showing() const { return showing_; }
  // What isRewardedVideoAvailable answers, without counting as the game's question.
  bool available() const { return initialised_ && !showing_; }
  // Real seconds since the last call.
  void update(float realDt);
  float elapsed() const { return elapsed_; }
  bool rewardPaid() const { return rewarded_; }
  bool closeVisible() const { return showing_ && (elapsed_ >= kCloseAfter || rewarded_); }
  // "REWARD IN 3" while it runs, then "REWARD EARNED".
  std::string countdownText() const;

  // Layout in a screen of `size` points (y down).
  struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
    bool contains(Vec2 p) const { return p.x >= x && p.x <= x + w && p.y >= y && p.y <= y + h; }
  };
  static Rect closeRect(Vec2 size);
  static Rect learnMoreRect(Vec2 size);
  // A press released at `p`: the close button (when it shows) or the learn-more area.
  void press(Vec2 p, Vec2 size);
  // Closes the clip as the close button does (also the window's back key).
  void close();

  AdCalls calls;

 private:
  bool initialised_ = false;
  bool showing_ = false;
  bool rewarded_ = false;
  float elapsed_ = 0;
};

}  // namespace salvo
