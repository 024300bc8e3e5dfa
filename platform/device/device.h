// The device: platform profile, persistent data path, vibration, advertising id.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/callback_queue.h"

namespace salvo {

enum class Platform { kAndroid, kDesktop };
Platform parsePlatform(const std::string& name, bool* ok = nullptr);
const char* platformName(Platform p);

// An object reached through the platform's bridge to Android objects.
class AndroidObject {
 public:
  virtual ~AndroidObject() = default;
  virtual bool callBool(const std::string& method) = 0;
  virtual void callVoid(const std::string& method) = 0;
  virtual void callVoid(const std::string& method, int64_t arg) = 0;
  virtual void callVoid(const std::string& method, const std::vector<int64_t>& pattern,
                        int repeat) = 0;
  // Static field of the object's class ("currentActivity").
  virtual std::shared_ptr<AndroidObject> getStatic(const std::string& field) = 0;
  // "getSystemService" and the like: a call returning an object.
  virtual std::shared_ptr<AndroidObject> callObject(const std::string& method,
                                                    const std::string& arg) = 0;
};

// One request the vibration layer received (headless runs record them).
struct VibrationCall {
  std::string kind;  // "vibrate", "pattern", "cancel", "standard"
  int64_t ms = 0;
  std::vector<int64_t> pattern;
  int repeat = -1;
};

class DeviceServices {
 public:
  virtual ~DeviceServices() = default;
  virtual Platform platform() const = 0;
  virtual std::string persistentDataPath() const = 0;
  // The platform's standard short vibration.
  virtual void standardVibration() = 0;
  // The bridge: a class of the host application by name ("com.salvo.game.PlayerActivity"
  // style); nullptr off Android.
  virtual std::shared_ptr<AndroidObject> androidClass(const std::string& className) = 0;
  // Random, made on first use and kept in the data directory (never derived from the
  // device); it is also the install id every analytics event carries.
  virtual std::string advertisingId() const = 0;
  // A fresh id in place of the old one, when the player erases progress; returns it.
  virtual std::string renewAdvertisingId() = 0;
  // The advertising id as the ad layer asks for it: asynchronous, answered by a callback with
  // the id, whether tracking is allowed, and an error text. The stand-in answers on the game
  // thread between frames, through the callback queue (at once when there is none).
  using AdvertisingIdCallback =
      std::function<void(const std::string& id, bool trackingEnabled, const std::string& error)>;
  virtual void requestAdvertisingId(AdvertisingIdCallback done) {
    if (!done) return;
    auto answer = [this, done] { done(advertisingId(), true, ""); };
    if (callbacks_)
      callbacks_->post(answer);
    else
      answer();
  }
  void setCallbackQueue(CallbackQueue* queue) { callbacks_ = queue; }
  // Everything asked of the vibrator and the standard vibration, in order.
  virtual const std::vector<VibrationCall>& vibrations() const = 0;
  // Called by the window so a vibration shows as a short shake (seconds).
  virtual float takeShake() = 0;
  // Where the vibrator's motor time goes beyond the record: app/ wires the controllers'
  // rumble here (milliseconds, 0 to stop). Empty: nothing rumbles.
  using RumbleSink = std::function<void(int64_t ms)>;
  virtual void setRumbleSink(RumbleSink sink) = 0;

 protected:
  CallbackQueue* callbacks_ = nullptr;
};

// The host application's player class, whose static "currentActivity" is the running activity.
inline constexpr const char* kPlayerActivityClass = "com.salvo.game.PlayerActivity";

struct DeviceOptions {
  Platform platform = Platform::kAndroid;
  std::string dataDir;
  bool hasVibrator = true;
};
// The stand-in device: a simulated vibrator service behind the bridge on android.
std::unique_ptr<DeviceServices> makeDevice(const DeviceOptions& options);

// $XDG_DATA_HOME/salvo, else $HOME/.local/share/salvo.
std::string defaultDataDir();
// The log's: $XDG_STATE_HOME/salvo, else $HOME/.local/state/salvo.
std::string defaultStateDir();
// The user's settings: $XDG_CONFIG_HOME/salvo, else $HOME/.config/salvo.
std::string defaultConfigDir();

// Sends the diagnostic log to stderr (notes only when verbose) and appends it, timestamped,
// to dir/salvo.log. Installing again (another folder) replaces the earlier file sink.
void installLogFile(const std::string& dir);
// Removes that sink (shutdown, tests).
void uninstallLogFile();

}  // namespace salvo
