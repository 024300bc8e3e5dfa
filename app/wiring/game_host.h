// Wires the engine to its systems and services: the one place that picks concrete
// implementations (headless or windowed, stand-ins or recorders). The game, the headless
// runner, tests and benchmarks all start the game through it.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/analytics/analytics.h"
#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/device/device.h"
#include "platform/games/games.h"
#include "platform/input/scripted_input.h"
#include "platform/prefs/prefs.h"
#include "platform/social/social.h"

namespace salvo {

class PhysicsWorld;
class UiSystem;

struct HostOptions {
  std::string dataDir;  // required
  std::string contentDir = SALVO_CONTENT_DIR;
  Platform platform = Platform::kAndroid;
  std::string eventsFile;            // analytics JSON lines; default dataDir/events.jsonl
  bool recordOnlyAnalytics = false;  // tests: keep events in memory only
  bool realAudio = false;            // SDL2_mixer instead of the recorder
  bool hasVibrator = true;
  bool socialFailsInit = false;
  bool logToFile = true;  // dataDir/salvo.log
  // Called after every preferences save (a web page copies its storage out then).
  std::function<void()> afterPrefsSave;
};

class GameHost {
 public:
  explicit GameHost(HostOptions options);
  ~GameHost();

  // Reads the build list and opens build index 0, as the app does. False on a bad build list
  // or first scene (logged).
  bool boot();
  // Why the last boot() failed.
  const std::string& bootError() const { return bootError_; }
  void runFrames(long n) { engine_->runFrames(n); }
  void runSeconds(double gameSeconds);

  Engine& engine() { return *engine_; }
  ScriptedInput& script() { return script_; }
  PrefsStore& prefs() { return *prefs_; }
  AnalyticsService& analytics() { return *analytics_; }
  // Events sent in this run, in order.
  const std::vector<RecordedEvent>& events() const;
  DeviceServices& device() { return *device_; }
  AudioOutput& audio() { return *audio_; }
  StandInSocialSdk& social() { return social_; }
  StandInGamesSdk& games() { return games_; }
  const HostOptions& options() const { return options_; }

  // The --state document: scene, flags, prefs, time scale, active UI texts.
  nlohmann::json state();

 private:
  HostOptions options_;
  std::string bootError_;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<PrefsStore> prefs_;
  std::unique_ptr<AnalyticsService> analytics_;
  RecordingAnalytics* recorder_ = nullptr;
  std::unique_ptr<DeviceServices> device_;
  std::unique_ptr<AudioOutput> audio_;
  StandInSocialSdk social_;
  StandInGamesSdk games_;
  ScriptedInput script_;
};

// content/settings.json: app keys and identifiers, overridable by SALVO_SETTING_<KEY> variables.
AppSettings loadSettings(const std::string& contentDir);

}  // namespace salvo
