// The shield offer and the rewarded videos, one in every level (on the canvas). On load it
// starts the ad service; on start it shows the shield stock and registers its video handlers,
// which it withdraws when its scene goes; each frame it offers the shield button when a
// shield can be had. A video closed after its reward arms a shield (the shield button asked)
// or continues the failed attempt (a revive button asked); closed early, it gives nothing or
// restarts the attempt.
#pragma once

#include <string>

#include "flow/shared_flags.h"
#include "platform/core/reflect.h"

namespace salvo {

class AdService;

class AdsScr : public Component, public AdsScrFlags {
  SALVO_COMPONENT(AdsScr)
 public:
  AdsScr() = default;
  // A copy registers its own handlers.
  AdsScr(const AdsScr& o) : Component(o), t(o.t), activelevel(o.activelevel) {}

  ObjectRef gameOverParent;  // "Canvas"
  ObjectRef gameOver;        // "Panel"
  ObjectRef shield;          // "Shield"
  ObjectRef shieldnumber;    // "Shield/ShieldNumber"
  Ref<TextLabel> scoreText;  // "ScoreTextFinal"
  // The video on screen has opened and not paid its reward yet; still set when it closes,
  // the video was closed early.
  bool t = false;
  int activelevel = 0;

  void onLoad() override;
  void onStart() override;
  void update() override;
  void onPauseChange(bool paused) override;
  void onDestroy() override;

  // The ad service's events.
  void RewardedVideoAdOpenedEvent();
  void RewardedVideoAdClickedEvent(const std::string& placement);
  void RewardedVideoAdRewardedEvent(const std::string& placement);
  void RewardedVideoAdEndedEvent();
  void RewardedVideoAdClosedEvent();
  // The outside ad-network plugin's text messages.
  void onAdNetworkEventReceived(const std::string& ev);

 private:
  void closeProcedure();
  void logDisplayed();
  bool videoAvailable();
  void offerShield(bool onlyWhenHidden);
  AdService* ads() const;

  int handlers_ = 0;  // the registered set, 0 when none
};

}  // namespace salvo
