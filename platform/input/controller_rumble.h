// Rumbles every connected game controller: what the vibrator stand-in asks of a phone's motor.
// Controllers plugged in later are picked up at the next rumble (the window pumps SDL's events,
// so the device list is current).
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <vector>

namespace salvo {

class ControllerRumble {
 public:
  ControllerRumble();
  ~ControllerRumble();
  ControllerRumble(const ControllerRumble&) = delete;
  ControllerRumble& operator=(const ControllerRumble&) = delete;

  // Rumbles for `ms` milliseconds (capped at 2 s); 0 stops.
  void rumble(int64_t ms);
  size_t controllers() const { return pads_.size(); }

 private:
  void rescan();
  bool ready_ = false;
  std::vector<SDL_GameController*> pads_;
};

}  // namespace salvo
