// The level-complete card around the next-level button: the level just cleared, the score and
// the best score. It sits on the next-level button and shows its card exactly while the button
// shows, filled at that moment.
#pragma once

#include "platform/core/reflect.h"

namespace salvo {

class TextLabel;

class LevelCard : public Component {
  SALVO_COMPONENT(LevelCard)
 public:
  ObjectRef card;  // drawn under the button; its children "Level", "Score" and "Best" are labels

  void checkConfiguration(ConfigCheck& check) const override;
  void onEnable() override;
  void onDisable() override;

  // The best score the card shows: the stored record, or this score when it is higher (the
  // record is stored when an attempt fails; a run that clears levels has not stored it yet).
  static int best(int score, int record);
};

}  // namespace salvo
