// The finish cube: boots the process into the last level reached, shows the level header,
// counts the balls that arrive (the eighth completes the level), runs the finishing sequence
// and, from the next-level button, reports the level, stores progress and opens the next one.
#pragma once

#include <string>

#include "flow/shared_flags.h"
#include "platform/core/reflect.h"

namespace salvo {

class Animator;
class ParticleSystem;
class TextLabel;
class Collider;

class CubeScript : public Component, public CubeScriptFlags {
  SALVO_COMPONENT(CubeScript)
 public:
  int k = 0;  // balls arrived in this scene
  Ref<Animator> animator1;
  Ref<ParticleSystem> part;
  ObjectRef obj;   // "CubeIlusion", the flash at each arrival
  ObjectRef obj1;  // "Cryst", shown by Finish
  ObjectRef canvas;
  ObjectRef nextLevelButton;
  ObjectRef currentLevel;
  ObjectRef nextLevel;
  ObjectRef shield;
  ObjectRef cylinder;
  ObjectRef plane;
  Ref<TextLabel> scoreText;
  float delay1 = sec;   // flash wait, game seconds
  float delay2 = sec1;  // finishing wait, game seconds
  int y = 0;
  const int defaultLastLevel = 0;
  int activelevel = 0;

  void onLoad() override;
  void checkConfiguration(ConfigCheck& check) const override;
  void onStart() override;
  void onTriggerEnter(Collider& other) override;

  // The end of the finishing animation.
  void Finish();
  void NextLevel();
  // The next-level button.
  void Next();
  virtual void Hits(const std::string& amount);
  void LateCall();
  void LateCall1();

 private:
  void comboBonus();
  void grantShield();
  void setCylinderCollider(bool on);
};

}  // namespace salvo
