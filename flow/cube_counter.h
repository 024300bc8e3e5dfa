// "3/8" by the finish cube: how many of the eight balls the level needs are in. It reads the
// finish cube's own count, so it can never disagree with it, and stands at the nearest free
// spot beside the cube where the camera shows it (at its height if it can): on screen, off the
// cube, clear of the header, and never straight below the cube, where the lane comes towards
// the cannon.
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
  std::vector<ObjectRef> keepClear;  // HUD parts the counter never covers (the header)
  // Scene paths ("CatchRing", "Targets") of what the player aims at, which the counter never
  // covers however they turn: each, or each child of one that draws nothing itself, is kept
  // clear as all it can sweep turning about its own up axis.
  std::vector<std::string> avoid;
  float cubeClear = 1.8f;  // world half-size around the cube's centre the counter keeps off
  int balls = 8;           // arrivals that complete a level
  float gap = 24;          // reference pixels kept free around it, and at the canvas's edges

  void checkConfiguration(ConfigCheck& check) const override;
  void onStart() override;
  void update() override;

  // The text for `arrived` balls: "3/8"; more than `balls` reads as full.
  static std::string text(int arrived, int balls);

 private:
  GameObject* pill() const;
  std::vector<GameObject*> avoided()
      const;  // the child "Pill": backdrop and label, shown or hidden
  int shownCount_ = -1;
  float bump_ = 0;  // seconds left of the bump a new arrival gives
  // The layout's inputs being compared, and those of the spot in `spot_` (the cube's and the
  // header's boxes in them); the search for a free spot runs only when they change.
  std::vector<float> layoutKey_[2];
  Vec2 spot_;
  static Vec2 freeSpot(const std::vector<float>& in);
};

}  // namespace salvo
