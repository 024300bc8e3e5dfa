/*
 * Keeps a list of open SDL controllers and sends each rumble to all of them. Every rumble first
 * rescans, dropping detached pads and opening new ones, so pads_ is current when the motors are
 * driven.
 */
#include "platform/input/controller_rumble.h"

#include <algorithm>

namespace salvo {

ControllerRumble::ControllerRumble() {
  ready_ = SDL_WasInit(SDL_INIT_GAMECONTROLLER) != 0 ||
           SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
  if (ready_) rescan();
}

ControllerRumble::~ControllerRumble() {
  for (SDL_GameController* pad : pads_) SDL_GameControllerClose(pad);
  if (ready_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

void ControllerRumble::rescan() {
  // Detached pads are closed as they leave the list, which gives back the reference taken when
  // they were opened.
  std::erase_if(pads_, [](SDL_GameController* pad) {
    if (SDL_GameControllerGetAttached(pad)) return false;
    SDL_GameControllerClose(pad);
    return true;
  });
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (!SDL_IsGameController(i)) continue;
    SDL_GameController* c = SDL_GameControllerOpen(i);
    if (!c) continue;
    if (std::find(pads_.begin(), pads_.end(), c) == pads_.end())
      pads_.push_back(c);
    else
      SDL_GameControllerClose(c);  // already open: keep one reference
  }
}

void ControllerRumble::rumble(int64_t ms) {
  if (!ready_) return;
  rescan();
  // 5000 becomes 2000 and -5 becomes 0; a duration of 0 also zeroes both motor strengths.
  Uint32 d = static_cast<Uint32>(std::clamp<int64_t>(ms, 0, 2000));
  for (SDL_GameController* pad : pads_)
    SDL_GameControllerRumble(pad, d ? 0x6000 : 0, d ? 0xB000 : 0, d);
}

}  // namespace salvo
