// Wires the engine to its systems and services: the one place that picks concrete
// implementations (headless or windowed, stand-ins or recorders). The game, the headless
// runner, tests and benchmarks all start the game through it.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/ads/ads.h"
#include "platform/ads/window_ads.h"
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

// The game's content: <prefix>/share/games/salvo beside an installed binary, else the build
// folder's link to the source tree's content (a binary run from its build folder).
std::string defaultContentDir();

struct HostOptions {
  std::string dataDir;  // required
  std::string contentDir = defaultContentDir();
  Platform platform = Platform::kAndroid;
  std::string eventsFile;            // analytics JSON lines; default dataDir/events.jsonl
  bool recordOnlyAnalytics = false;  // tests: keep events in memory only
  // Upload of the events: the url defaults to the setting "analytics_url" (empty: off), the
  // CA file to "analytics_ca_file", the outbox to dataDir/analytics-outbox.db.
  UploadOptions upload;
  bool realAudio = false;  // SDL2_mixer instead of the recorder
  bool hasVibrator = true;
  bool socialFailsInit = false;
  bool logToFile = true;  // logDir/salvo.log
  std::string logDir;     // default: dataDir
  // The user's settings file (JSON), over the shipped settings key by key; "": none.
  std::string userSettingsFile;
  bool watchContent = false;  // reload the open scene when its content files change
  // The window's rewarded-video clip instead of the scripted service of headless runs.
  bool windowAds = false;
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
  // Events sent in this run, in order: all of them when recordOnlyAnalytics, else the latest
  // (at least kRecordKept), so a long run holds no growing history.
  const std::vector<RecordedEvent>& events() const;
  // How many events of that name this run sent, kept or not.
  long eventCount(const std::string& name) const;
  long eventsSent() const;
  DeviceServices& device() { return *device_; }
  AudioOutput& audio() { return *audio_; }
  StandInSocialSdk& social() { return social_; }
  StandInGamesSdk& games() { return games_; }
  AdService& ads() { return *ads_; }
  // The one in use; the other is nullptr.
  ScriptedAds* scriptedAds() { return scriptedAds_; }
  WindowAds* windowAds() { return windowAds_; }
  const HostOptions& options() const { return options_; }

  // The process ends right after this host: the services still close as usual (events
  // written, preferences stored), but the engine and its scene are left to the operating
  // system rather than taken apart object by object (a tenth of a headless start-up).
  void abandonEngineAtExit() { abandonEngine_ = true; }

  // The --state document: scene, flags, prefs, time scale, active UI texts, and "state_hash",
  // a hash of the flags, prefs, labels and every rigid body's position.
  nlohmann::json state();

 private:
  std::string stateHash(const nlohmann::json& st);
  HostOptions options_;
  std::string bootError_;
  bool abandonEngine_ = false;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<PrefsStore> prefs_;
  std::unique_ptr<AnalyticsService> analytics_;
  RecordingAnalytics* recorder_ = nullptr;
  JsonlAnalytics* jsonl_ = nullptr;  // the analytics_ above, unless record-only
  std::unique_ptr<DeviceServices> device_;
  std::unique_ptr<AudioOutput> audio_;
  StandInSocialSdk social_;
  StandInGamesSdk games_;
  std::unique_ptr<AdService> ads_;
  ScriptedAds* scriptedAds_ = nullptr;
  WindowAds* windowAds_ = nullptr;
  ScriptedInput script_;

  void scriptAds();
};

// content/settings.json: app keys and identifiers. A user's settings file (userFile, when
// given and present) overrides them key by key; SALVO_SETTING_<KEY> variables override both.
// A user file that is not JSON, a key the shipped settings do not have or a value that is not
// a text is named in one log line and left out; the file itself is never changed.
AppSettings loadSettings(const std::string& contentDir, const std::string& userFile = "");

}  // namespace salvo
