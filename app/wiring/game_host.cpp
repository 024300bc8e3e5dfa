#include "app/wiring/game_host.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "flow/shared_flags.h"
#include "platform/core/log.h"
#include "platform/core/reflect.h"
#include "platform/physics/physics.h"
#include "platform/ui/ui.h"

namespace salvo {

namespace fs = std::filesystem;

namespace {

// The store, with the host told after every save.
class NotifyingPrefs : public PrefsStore {
 public:
  NotifyingPrefs(std::unique_ptr<PrefsStore> inner, std::function<void()> after)
      : inner_(std::move(inner)), after_(std::move(after)) {}
  int getInt(const std::string& key, int fallback) override {
    return inner_->getInt(key, fallback);
  }
  bool hasKey(const std::string& key) override { return inner_->hasKey(key); }
  void setInt(const std::string& key, int value) override { inner_->setInt(key, value); }
  bool save() override {
    bool ok = inner_->save();
    after_();
    return ok;
  }
  void deleteAll() override {
    inner_->deleteAll();
    after_();
  }
  std::map<std::string, int> all() override { return inner_->all(); }

 private:
  std::unique_ptr<PrefsStore> inner_;
  std::function<void()> after_;
};

}  // namespace

AppSettings loadSettings(const std::string& contentDir) {
  AppSettings s;
  std::string file = contentDir + "/settings.json";
  std::ifstream in(file);
  if (in) {
    try {
      nlohmann::json j = nlohmann::json::parse(in);
      for (auto& [k, v] : j.items())
        if (v.is_string()) s.values[k] = v.get<std::string>();
    } catch (const std::exception& e) {
      log::line(file + ": settings not read: " + e.what());
    }
  }
  for (auto& [k, v] : s.values) {
    std::string env = "SALVO_SETTING_";
    for (char c : k) env += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (const char* o = std::getenv(env.c_str())) v = o;
  }
  return s;
}

GameHost::GameHost(HostOptions options) : options_(std::move(options)) {
  fs::create_directories(options_.dataDir);
  if (options_.logToFile) installLogFile(options_.dataDir);
  engine_ = std::make_unique<Engine>(options_.contentDir);
  engine_->addSystem(std::make_unique<UiSystem>(*engine_));
  engine_->addSystem(std::make_unique<PhysicsWorld>(*engine_));

  prefs_ = openSqlitePrefs(options_.dataDir);
  if (options_.afterPrefsSave)
    prefs_ = std::make_unique<NotifyingPrefs>(std::move(prefs_), options_.afterPrefsSave);
  if (options_.recordOnlyAnalytics) {
    auto rec = std::make_unique<RecordingAnalytics>();
    recorder_ = rec.get();
    analytics_ = std::move(rec);
  } else {
    std::string file =
        options_.eventsFile.empty() ? options_.dataDir + "/events.jsonl" : options_.eventsFile;
    auto jl = openJsonlAnalytics(file);
    recorder_ = const_cast<RecordingAnalytics*>(&jl->record());
    analytics_ = std::move(jl);
  }
  device_ = makeDevice({options_.platform, options_.dataDir, options_.hasVibrator});
  audio_ = options_.realAudio ? makeMixerAudio(options_.contentDir + "/sounds") : makeSilentAudio();
  social_.failInit = options_.socialFailsInit;

  Services& s = engine_->services();
  s.prefs = prefs_.get();
  s.analytics = analytics_.get();
  s.device = device_.get();
  s.audio = audio_.get();
  s.social = &social_;
  s.games = &games_;
  s.settings = loadSettings(options_.contentDir);
  engine_->setInputProvider(&script_);
}

GameHost::~GameHost() {
  engine_.reset();  // components leave while the services still exist
}

bool GameHost::boot() {
  bootError_.clear();
  try {
    engine_->loadBuildList();
  } catch (const LoadError& e) {
    bootError_ = e.what();
    log::line(std::string("build list not read: ") + e.what());
    return false;
  }
  return engine_->loadSceneNow(0, &bootError_);
}

void GameHost::runSeconds(double gameSeconds) {
  // Game time, so a frozen time scale cannot stall forever: stop after 100x the frames.
  double end = engine_->time() + gameSeconds;
  double frames = gameSeconds * 60 * 100 + 10;
  long guard = frames < 9e18 ? static_cast<long>(frames) : LONG_MAX;
  while (engine_->time() + 1e-9 < end && guard-- > 0) engine_->tick();
}

const std::vector<RecordedEvent>& GameHost::events() const {
  return recorder_->events;
}

nlohmann::json GameHost::state() {
  nlohmann::json st;
  st["scene"] = {{"index", engine_->activeSceneIndex()},
                 {"name", engine_->hasScene() ? engine_->scene().name() : ""}};
  st["flags"] = dumpSharedFlags();
  nlohmann::json prefs = nlohmann::json::object();
  for (auto& [k, v] : prefs_->all()) prefs[k] = v;
  st["prefs"] = prefs;
  st["time_scale"] = engine_->timeScale();
  st["frame"] = engine_->frameCount();
  st["time"] = engine_->time();
  nlohmann::json labels = nlohmann::json::object();
  if (engine_->hasScene())
    for (auto& [path, text] : activeTexts(engine_->scene())) labels[path] = text;
  st["labels"] = labels;
  return st;
}

}  // namespace salvo
