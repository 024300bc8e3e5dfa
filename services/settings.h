// The sound and vibration switches of the start screen: read from the preferences when a
// fresh attempt starts, shown by their switch objects, stored when the player taps them.
#pragma once

#include "flow/shared_flags.h"
#include "platform/core/reflect.h"

namespace salvo {

class Settings : public Component, public SettingsFlags {
  SALVO_COMPONENT(Settings)
 public:
  GameObject* gameParent = nullptr;  // "Canvas"
  GameObject* menu = nullptr;        // "Menu"
  // Under the settings menu; each is visible while its state holds.
  GameObject* mute = nullptr;     // sound off
  GameObject* unmute = nullptr;   // sound on
  GameObject* vibrOn = nullptr;   // vibration on
  GameObject* vibrOff = nullptr;  // vibration off

  void onStart() override;

  // Each leaves the state its visible switch object shows.
  void Mute();     // sound off
  void unMute();   // sound on
  void VibrOn();   // vibration off
  void VibrOff();  // vibration on

 private:
  void store(const char* key, int value);
};

}  // namespace salvo
