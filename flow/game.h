// Starts the outside services at every level load (social SDK, analytics, games services) and
// writes the start screen's fixed texts. Owns Game::restartlevel and Game::attemptnumber,
// which it only gives their initial values.
#pragma once

#include "flow/shared_flags.h"
#include "platform/core/reflect.h"
#include "platform/games/games.h"

namespace salvo {

class TextLabel;

class Game : public Component, public GameFlags {
  SALVO_COMPONENT(Game)
 public:
  ObjectRef canvas;
  Ref<TextLabel> starttext;
  ObjectRef nextLevelButton;
  Ref<TextLabel> nextLevelText;
  GamesClientConfig config;

  void onLoad() override;
  void checkConfiguration(ConfigCheck& check) const override;
  void onStart() override;
  // The social SDK's init-complete callback.
  void InitCallback();
};

}  // namespace salvo
