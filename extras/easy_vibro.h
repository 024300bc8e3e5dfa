// The Android vibrator, reached through the platform's bridge to Android objects: the player
// activity's system service "vibrator". Off Android there is no bridge and every operation
// does nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "flow/shared_flags.h"

namespace salvo {

class Engine;

// A static utility: no instance is made. The engine only serves to reach the device the first
// time; the vibrator is kept for the process once found.
class EasyVibro : public EasyVibroFlags {
 public:
  EasyVibro() = delete;

  // Asks the service every time; false without a vibrator or off Android.
  static bool HasVibrator(Engine& engine);
  static void Vibrate(Engine& engine, int64_t time);
  // Handed to the service unchanged.
  static void Vibrate(Engine& engine, const std::vector<int64_t>& pattern, int repeate);
  static void Cancel(Engine& engine);
};

}  // namespace salvo
