// The catch ring: cashes the shot's combo, removes balls that broke something (re-arming the
// cannon), throws balls that broke nothing back at the cannon, and breaks itself for a
// shielded ball.
#pragma once

#include <string>
#include <vector>

#include "flow/shared_flags.h"
#include "platform/core/reflect.h"

namespace salvo {

class Sound;
class TextLabel;
class Collider;

class Test1 : public Component, public Test1Flags {
  SALVO_COMPONENT(Test1)
 public:
  Ref<Sound> s;
  Ref<TextLabel> scoreText;
  ObjectRef canvas;
  ObjectRef ball;  // the latest thrown-back copy
  ObjectRef obj;   // exploding parent of the ring break
  ObjectRef f;
  ObjectRef panel;
  std::vector<ObjectRef> circleparts;
  std::string str;
  int c = 0;
  std::string str1;
  float maxForce = 0;
  float radius = 0;
  float an = 0;   // throw clock, modulo 10, never reset in a scene
  float an1 = 0;  // throw clock before the modulo
  Vec3 v;         // where the ball entered: start of the throw
  int activelevel = 0;
  Vec3 ballvector{0, 3, -35};  // end of the throw, at the cannon

  // One step of the return throw.
  void D();
  virtual void Hits(const std::string& amount);
  void Explode();

  void checkConfiguration(ConfigCheck& check) const override;
  void onStart() override;
  void update() override;
  void onTriggerEnter(Collider& other) override;
};

}  // namespace salvo
