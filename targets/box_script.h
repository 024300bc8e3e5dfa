// The cannon's failure: the thrown-back copy entering the cannon's trigger fails the attempt,
// shows the game-over panel with the score and the best score, and bursts the cannon into a
// grid of spheres.
#pragma once

#include <string>

#include "flow/shared_flags.h"
#include "platform/core/reflect.h"

namespace salvo {

class TextLabel;
class Collider;

class BoxScript : public Component, public BoxScriptFlags {
  SALVO_COMPONENT(BoxScript)
 public:
  float cubesSize = 0.2f;  // grid step and mass of each sphere
  int cubesInRow = 0;
  const int defaultRecord = 0;
  int record = 0;
  int k = 0;  // colliders the burst has handled; never reset
  int activelevel = 0;
  float cubesPivotDistance = 0;
  float explosionForce = 0;
  float explosionRadius = 0;
  float explosionUpward = 0;
  ObjectRef gameOverParent;
  ObjectRef gameOver;
  ObjectRef Pop;
  ObjectRef shield;
  Ref<TextLabel> scoreResult;
  Ref<TextLabel> scoreRecord;
  Ref<TextLabel> scoreText;
  ObjectRef go;
  std::string scoresult;
  Vec3 cubesPivot;
  Vec3 cubesS;
  Color cubescolor{0.14f, 0.14f, 0.14f, 1};
  Color cubescolor1{0.75f, 0.15f, 0.15f, 1};
  Color cubescolor2{0.49f, 0.24f, 0.15f, 1};
  Color cubescolor3{1, 0.6f, 0, 1};
  Color cubescolor4{1, 0.46f, 0.84f, 1};

  void Ch();
  void Explode();
  void CreatePiece(int x, int y, int z);

  void checkConfiguration(ConfigCheck& check) const override;
  void onStart() override;
  void onTriggerEnter(Collider& other) override;
};

}  // namespace salvo
