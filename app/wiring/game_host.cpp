#include "app/wiring/game_host.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/wiring/window_module_loader.h"
#include "extras/sound.h"
#include "flow/shared_flags.h"
#include "platform/core/content_watcher.h"
#include "platform/core/log.h"
#include "platform/core/reflect.h"
#include "platform/physics/physics.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"

namespace salvo {

namespace fs = std::filesystem;

std::string defaultContentDir() {
  std::error_code ec;
#ifdef __EMSCRIPTEN__
  // The page packs its content at /content; tests under node run in the build folder, beside
  // its link to the source tree's content.
  if (fs::is_regular_file("/content/build.json", ec)) return "/content";
  return "content";
#endif
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "content";
  fs::path installed = (exe.parent_path() / SALVO_INSTALLED_CONTENT).lexically_normal();
  if (fs::is_regular_file(installed / "build.json", ec)) return installed.string();
  // The build folder's link to the source tree's content.
  fs::path built = exe.parent_path() / "content";
  if (fs::is_regular_file(built / "build.json", ec)) return built.string();
  return installed.string();  // so the error names where an installed game looks
}

namespace {

// The store, with the host told after every save (when asked) and after every erase.
class NotifyingPrefs : public PrefsStore {
 public:
  NotifyingPrefs(std::unique_ptr<PrefsStore> inner, std::function<void()> after,
                 std::function<void()> erased)
      : inner_(std::move(inner)), after_(std::move(after)), erased_(std::move(erased)) {}
  int getInt(const std::string& key, int fallback) override {
    return inner_->getInt(key, fallback);
  }
  bool hasKey(const std::string& key) override { return inner_->hasKey(key); }
  void setInt(const std::string& key, int value) override { inner_->setInt(key, value); }
  bool save() override {
    bool ok = inner_->save();
    if (after_) after_();
    return ok;
  }
  void deleteAll() override {
    inner_->deleteAll();
    erased_();
    if (after_) after_();
  }
  std::map<std::string, int> all() override { return inner_->all(); }

 private:
  std::unique_ptr<PrefsStore> inner_;
  std::function<void()> after_, erased_;
};

}  // namespace

AppSettings loadSettings(const std::string& contentDir, const std::string& userFile) {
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
  std::ifstream user(userFile);
  if (!userFile.empty() && user) {
    try {
      nlohmann::json j = nlohmann::json::parse(user);
      if (!j.is_object()) throw std::runtime_error("expected an object of setting -> text");
      for (auto& [k, v] : j.items()) {
        if (!s.values.count(k)) {
          std::string known;
          for (auto& [name, value] : s.values) known += (known.empty() ? "" : ", ") + name;
          log::line(userFile + ": unknown setting \"" + k + "\" (the settings are " + known +
                    "); left out");
        } else if (!v.is_string()) {
          log::line(userFile + ": /" + k + ": expected a text; left out");
        } else {
          s.values[k] = v.get<std::string>();
        }
      }
    } catch (const std::exception& e) {
      log::line(userFile + ": settings not read (" + e.what() + "); the shipped ones stand");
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
  if (options_.logToFile)
    installLogFile(options_.logDir.empty() ? options_.dataDir : options_.logDir);
  engine_ = std::make_unique<Engine>(options_.contentDir);
  auto ui = std::make_unique<UiSystem>(*engine_);
  ui->setOnPress([e = engine_.get()] { actionsound::play(*e, actionsound::kPress, 0.6f); });
  engine_->addSystem(std::move(ui));
  engine_->addSystem(std::make_unique<PhysicsWorld>(*engine_));
  if (options_.watchContent) engine_->addSystem(std::make_unique<ContentWatcher>(*engine_));

  device_ = makeDevice({options_.platform, options_.dataDir, options_.hasVibrator});
  // Erasing progress makes a new player as far as anyone can tell: a fresh install id.
  prefs_ = std::make_unique<NotifyingPrefs>(openSqlitePrefs(options_.dataDir),
                                            options_.afterPrefsSave, [this] {
                                              std::string id = device_->renewAdvertisingId();
                                              if (jsonl_) jsonl_->setInstall(id);
                                            });
  AppSettings settings = loadSettings(options_.contentDir, options_.userSettingsFile);
  if (options_.recordOnlyAnalytics) {
    auto rec = std::make_unique<RecordingAnalytics>();
    recorder_ = rec.get();
    analytics_ = std::move(rec);
  } else {
    std::string file =
        options_.eventsFile.empty() ? options_.dataDir + "/events.jsonl" : options_.eventsFile;
    UploadOptions up = options_.upload;
    if (up.url.empty()) up.url = settings.get("analytics_url");
    // A private collector's CA (PEM) in place of the system's certificates; empty: the system's.
    if (up.caFile.empty()) up.caFile = settings.get("analytics_ca_file");
    if (up.outboxFile.empty()) up.outboxFile = options_.dataDir + "/analytics-outbox.db";
    auto jl = openJsonlAnalytics(file, 4096, up, device_->advertisingId());
    recorder_ = const_cast<RecordingAnalytics*>(&jl->record());
    jsonl_ = jl.get();
    analytics_ = std::move(jl);
  }
  audio_ = options_.realAudio ? openMixerAudio(options_.contentDir + "/sounds") : makeSilentAudio();
  social_.failInit = options_.socialFailsInit;

  if (options_.windowAds) {
    auto w = std::make_unique<WindowAds>();
    windowAds_ = w.get();
    ads_ = std::move(w);
  } else {
    auto sa = std::make_unique<ScriptedAds>();
    scriptedAds_ = sa.get();
    ads_ = std::move(sa);
    scriptAds();
  }
  // Outside services answer on the game thread, between frames.
  ads_->setCallbackQueue(&engine_->callbacks());
  device_->setCallbackQueue(&engine_->callbacks());

  Services& s = engine_->services();
  s.prefs = prefs_.get();
  s.analytics = analytics_.get();
  s.device = device_.get();
  s.audio = audio_.get();
  s.social = &social_;
  s.games = &games_;
  s.ads = ads_.get();
  s.settings = std::move(settings);
  engine_->setInputProvider(&script_);
}

// The timeline's ad steps: {"ad_available": bool}, {"ad": "opened" ...}, {"ad_message": text}.
void GameHost::scriptAds() {
  // The handlers keep this bare pointer. That holds because script_ is declared after ads_ and so
  // is destroyed before it.
  ScriptedAds* ads = scriptedAds_;
  script_.onAction(
      "ad_available", [ads](const nlohmann::json& v) { ads->available = v.get<bool>(); },
      [](const nlohmann::json& v) { return v.is_boolean(); }, "true or false");
  script_.onAction(
      "ad",
      [ads](const nlohmann::json& v) {
        AdEvent e;
        if (parseAdEvent(v.get<std::string>(), &e)) ads->raise(e);
      },
      [](const nlohmann::json& v) {
        // With nullptr the name is only checked, and no event is stored.
        return v.is_string() && parseAdEvent(v.get<std::string>(), nullptr);
      },
      "one of \"opened\", \"clicked\", \"rewarded\", \"ended\", \"closed\"");
  script_.onAction(
      "ad_message",
      [ads](const nlohmann::json& v) { ads->raiseNetworkMessage(v.get<std::string>()); },
      [](const nlohmann::json& v) { return v.is_string(); }, "a text");
}

// Members are destroyed in reverse order of declaration, which would leave engine_ until after the
// services. It is therefore dropped by hand here.
GameHost::~GameHost() {
  if (abandonEngine_)
    (void)engine_.release();  // on purpose: nothing runs after it
  else
    engine_.reset();  // components leave while the services still exist
}

bool GameHost::boot() {
  // Cleared first, so a second boot() does not report the previous failure.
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
  // Ten seconds allow at most 60,010 ticks, against 600 at normal speed.
  double frames = gameSeconds * 60 * 100 + 10;
  // Converting a double too large for long is undefined, so huge requests get LONG_MAX instead.
  long guard = frames < 9e18 ? static_cast<long>(frames) : LONG_MAX;
  while (engine_->time() + 1e-9 < end && guard-- > 0) engine_->tick();
}

const std::vector<RecordedEvent>& GameHost::events() const {
  return recorder_->events;
}

long GameHost::eventCount(const std::string& name) const {
  return recorder_->count(name);
}

long GameHost::eventsSent() const {
  return recorder_->sent;
}

// The objects are keyed by path, so of two scene objects with the same path the later one's entry
// stays.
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
  st["screen"] = {engine_->screenSize().x,
                  engine_->screenSize().y};  // what the view is laid out for
  nlohmann::json labels = nlohmann::json::object();
  if (engine_->hasScene())
    for (auto& [path, text] : activeTexts(engine_->scene())) labels[path] = text;
  st["labels"] = labels;
  // What the ad service was asked (never the application key).
  const AdCalls& calls = scriptedAds_ ? scriptedAds_->calls : windowAds_->calls;
  // The window's ads are reported as available without being asked; only the scripted service
  // gives its real flag.
  st["ads"] = {{"shows", calls.shows},
               {"available", scriptedAds_ ? scriptedAds_->available : true},
               {"inits", calls.inits.size()},
               {"consent", calls.consent},
               {"user_id_set", !calls.userId.empty()},
               {"handler_sets", ads_->handlerSets()}};
  // Which buttons can be pressed and which cameras draw, for scripted checks of the menus.
  nlohmann::json buttons = nlohmann::json::object(), cameras = nlohmann::json::object();
  if (engine_->hasScene())
    for (const auto& o : engine_->scene().objects()) {
      if (o->destroyPending() || !o->activeInHierarchy()) continue;
      if (auto* b = o->get<Button>()) buttons[o->path()] = b->interactable;
      if (auto* c = o->get<Camera>()) cameras[o->path()] = c->enabled();
    }
  st["buttons"] = buttons;
  st["cameras"] = cameras;
  // Has to follow flags, prefs and labels, which the hash reads from st. Time, buttons, cameras
  // and ads do not affect it.
  st["state_hash"] = stateHash(st);
  return st;
}

std::string GameHost::stateHash(const nlohmann::json& st) {
  // FNV-1a over the flags, prefs and labels as written, then every rigid body's path and
  // position in scene order: two runs that played the same way give the same text.
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](const std::string& text) {
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
    h = (h ^ 0xffu) * 1099511628211ull;  // a separator, so "ab"+"c" differs from "a"+"bc"
  };
  // Indexing a const JSON object with a missing key is undefined, hence the test.
  for (const char* key : {"flags", "prefs", "labels"})
    if (st.contains(key)) mix(st[key].dump());
  if (engine_->hasScene())
    for (const auto& obj : engine_->scene().objects()) {
      if (obj->destroyPending() || !obj->get<Rigidbody>()) continue;
      Vec3 p = obj->transform.position();
      char buf[96];
      // Five decimals are hashed, so position differences that vanish in rounding do not change
      // the result.
      std::snprintf(buf, sizeof buf, "%.5f %.5f %.5f", p.x, p.y, p.z);
      mix(obj->path());
      mix(buf);
    }
  // Sixteen hex digits and the closing null.
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

}  // namespace salvo
