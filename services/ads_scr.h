// The shield offer's component, present in every level. Its level start hides the shield
// button, hides the game-over panel once a failure has shown it, and shows the shield stock.
// The rewarded-video side (ad service start-up, the offer, the video events) is not here yet.
#pragma once

#include "flow/shared_flags.h"
#include "platform/core/reflect.h"

namespace salvo {

class AdsScr : public Component, public AdsScrFlags {
  SALVO_COMPONENT(AdsScr)
 public:
  ObjectRef gameOverParent;  // "Canvas"
  ObjectRef gameOver;        // "Panel"
  ObjectRef shield;          // "Shield"
  ObjectRef shieldnumber;    // "Shield/ShieldNumber"
  Ref<TextLabel> scoreText;  // "ScoreTextFinal"
  bool t = false;
  int activelevel = 0;

  void onStart() override;
};

}  // namespace salvo
