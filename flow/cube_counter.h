// The level's goal in one fixed place of the header, the same on every level: how many of the
// balls a level needs are still to land in the finish cube ("8 BALLS TO GO"). It reads the
// finish cube's own count, so it can never disagree with it.
#pragma once

#include <string>
#include <vector>

#include "platform/core/reflect.h"

namespace salvo {

class CubeScript;

class CubeCounter : public Component {
  SALVO_COMPONENT(CubeCounter)
 public:
  Ref<CubeScript> cube;  // "FinishCube", found on start when not set
  // The counter hides while any of these shows (the level-complete card).
  std::vector<ObjectRef> hideWhile;
  int balls = 8;  // arrivals that complete a level

  void checkConfiguration(ConfigCheck& check) const override;
  void onStart() override;
  void update() override;

  // The text for `arrived` balls of `balls`: "8 BALLS TO GO", "1 BALL TO GO", "ALL IN".
  static std::string text(int arrived, int balls);

 private:
  ObjectRef pill_;
  int shownCount_ = -1;
  float bump_ = 0;  // seconds left of the bump a new arrival gives
};

}  // namespace salvo
