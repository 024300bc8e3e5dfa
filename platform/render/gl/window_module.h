// What the window side offers the program that loads it: the window's play loop, offscreen
// screenshots, SDL2_mixer audio, the rewarded video's picture and the controllers' rumble.
// On the desktop these live in the module "salvo-window" (see platform/core/module.h), so
// this header names no SDL, GL or mixer type.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/audio/audio.h"
#include "platform/render/gl/window.h"

namespace salvo {

class WindowAds;

// A module of another build is refused by its build stamp before it is loaded
// (platform/core/module.h), so the table needs no version of its own.
struct WindowModule {
  int (*runWindow)(Engine& engine, const WindowOptions& options);
  bool (*renderScreenshot)(Engine& engine, int w, int h, const std::string& pngPath,
                           std::string* error, const QualityStep& quality);
  std::unique_ptr<AudioOutput> (*makeMixerAudio)(const std::string& soundsDir);
  std::unique_ptr<WindowOverlay> (*makeVideoAdOverlay)(WindowAds& ads,
                                                       const std::string& contentDir);
  // Rumbles the connected controllers for a number of milliseconds (0 stops) while it lives.
  std::function<void(int64_t)> (*openControllerRumble)();
};

}  // namespace salvo

// The module's entry point: its table.
extern "C" const salvo::WindowModule* salvo_window_module();
