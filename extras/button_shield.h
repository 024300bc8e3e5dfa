// The shield and revive buttons' action, and the ads-information panel. One sits on the canvas
// of every level; the shield button ("Canvas/Shield") and the revive button
// ("Canvas/Panel/Revive") run its Return, which tells them apart by the pressed object's name.
// A press takes a shield from the stock, or, with the stock empty, asks for a rewarded video.
#pragma once

#include "flow/shared_flags.h"
#include "platform/core/reflect.h"

namespace salvo {

class TextLabel;

class ButtonShield : public Component, public ButtonShieldFlags {
  SALVO_COMPONENT(ButtonShield)
 public:
  static constexpr int kMaxDuck = 15;

  ObjectRef canvas;          // "Canvas"
  Ref<TextLabel> scoreText;  // "ScoreTextFinal"
  ObjectRef adsinformation;  // "AdsInformation"

  void onStart() override;

  void Return();
  // The next level by build index; nothing else changes.
  void NextL();
  void OpenAdsInformation();
  void CloseAdsInformation();
  // Back to the scene named "Level1", with the running score cleared.
  void restartCurrentScene();

 private:
  void logPress(const char* event);
};

}  // namespace salvo
