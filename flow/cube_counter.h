// "3/8" by the finish cube: how many of the eight balls the level needs are in. It reads the
// finish cube's own count, so it can never disagree with it, and stands above the cube where
// the camera sees it, kept on screen and clear of the header.
#pragma once

#include <string>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/reflect.h"

namespace salvo {

class Camera;
class CubeScript;
class TextLabel;

class CubeCounter : public Component {
  SALVO_COMPONENT(CubeCounter)
 public:
  Ref<CubeScript> cube;  // "FinishCube", found on start when not set
  Ref<Camera> camera;    // "Main Camera", found on start when not set; off hides the counter
  // The counter hides while any of these shows (the start screen, the level-complete card).
  std::vector<ObjectRef> hideWhile;
  Vec3 lift{0, 2.2f, 0};  // world offset from the cube's centre to the counter's foot
  int balls = 8;          // arrivals that complete a level
  float topClear = 470;   // reference pixels kept free at the top of the canvas (the header)
  float edge = 24;        // reference pixels kept free at the other edges

  void checkConfiguration(ConfigCheck& check) const override;
  void onStart() override;
  void update() override;

  // The text for `arrived` balls: "3/8"; more than `balls` reads as full.
  static std::string text(int arrived, int balls);

 private:
  GameObject* pill() const;  // the child "Pill": backdrop and label, shown or hidden
  int shownCount_ = -1;
  float bump_ = 0;  // seconds left of the bump a new arrival gives
};

}  // namespace salvo
