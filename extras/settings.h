// The sound and vibration switches of the start screen: read from the preferences when a
// fresh attempt starts, shown by their switch objects, stored when the player taps them.
#pragma once

#include "flow/shared_flags.h"
#include "platform/core/reflect.h"

namespace salvo {

class Settings : public Component, public SettingsFlags {
  SALVO_COMPONENT(Settings)
 public:
  ObjectRef gameParent;  // "Canvas"
  ObjectRef menu;        // "Menu"
  // Under the settings menu; each is visible while its state holds.
  ObjectRef mute;     // sound off
  ObjectRef unmute;   // sound on
  ObjectRef vibrOn;   // vibration on
  ObjectRef vibrOff;  // vibration off

  void checkConfiguration(ConfigCheck& check) const override;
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
