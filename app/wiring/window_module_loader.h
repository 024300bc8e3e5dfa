// The window side for the programs that open a window or draw a screenshot: linked in where
// the program carries it (tests, benchmarks), else loaded from the module "salvo-window".
#pragma once

#include <memory>
#include <string>

#include "platform/audio/audio.h"
#include "platform/render/gl/window_module.h"

namespace salvo {

// nullptr with the reason (naming the module) when it cannot be had.
const WindowModule* windowModule(std::string* error);

// SDL2_mixer audio; silent, with one log line saying why, when the window module is missing.
std::unique_ptr<AudioOutput> openMixerAudio(const std::string& soundsDir);

}  // namespace salvo
