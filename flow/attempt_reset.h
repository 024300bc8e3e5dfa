// The attempt reset shared by the restart button and the game-over countdown: the level is
// requested again and the attempt's flags go back to a fresh attempt's values.
#pragma once

#include "platform/core/object.h"

namespace salvo {

class Engine;
class TextLabel;

// Requests `levelIndex` first; the writes are in place before the reloaded level runs.
void resetAttempt(Engine& engine, int levelIndex, const Ref<TextLabel>& scoreText);

}  // namespace salvo
