// Plays the sound of the object that carries it; the break sounds of the pieces and the
// catch ring go through here, and only while the sound setting is on (the callers check).
#pragma once

#include "platform/core/reflect.h"

namespace salvo {

class Engine;

class Sound : public Component {
  SALVO_COMPONENT(Sound)
 public:
  // The object's audio source, from the start of its clip.
  void Music();

 private:
  bool warned_ = false;
};

// The sounds of the player's own actions, clips under content/sounds by name. They follow the
// sound setting exactly as the break sounds do: heard while Settings.mut is on, never else.
namespace actionsound {
inline constexpr const char* kShot = "fire";      // a ball leaves the cannon
inline constexpr const char* kBurst = "burst";    // the cannon bursts on a failed attempt
inline constexpr const char* kFinish = "finish";  // the crystal shatters: the level is done
inline constexpr const char* kPress = "click";    // any button the player presses

// Plays `clip` from its start through the engine's audio output, if the sound setting is on.
// A clip that is missing or does not load is named once in the log by the output, and the
// game goes on without it.
void play(Engine& engine, const char* clip, float volume = 1);
}  // namespace actionsound

}  // namespace salvo
