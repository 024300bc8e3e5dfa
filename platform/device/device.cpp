// The stand-in device: platform profile, data path, vibration, advertising id, and the
// diagnostic log file.
//
// On the android profile the bridge offers the player class, its current activity and the
// activity's vibrator service; each vibration is recorded and shows as a short camera shake.
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "platform/core/log.h"
#include "platform/core/recent.h"
#include "platform/device/device.h"

namespace salvo {
namespace {

namespace fs = std::filesystem;

// Seconds of shake added by one standardVibration(); two calls before the next takeShake() add up
// to 0.3.
constexpr float kStandardShake = 0.15f;
constexpr const char* kAdIdFile = "advertising_id";

// Shared by the device and every bridge object it handed out: the game keeps the vibrator
// for the whole process, possibly longer than one device.
struct VibratorState {
  bool hasVibrator = true;
  // In request order and not cleared here. vibrations() hands out a reference to it, so iterators
  // a caller holds can go stale when another request is appended.
  std::vector<VibrationCall> calls;
  // Stays empty until setRumbleSink() is called, so each use tests it first.
  DeviceServices::RumbleSink rumble;
  // Seconds waiting for the next takeShake().
  float shake = 0;
  std::set<std::string> warned;

  void addShake(float seconds) { shake += seconds; }
  // insert() tells whether the key is new, so asking for the same unknown name every frame logs it
  // once. The set sits in the shared state, so a newly made bridge object does not start the
  // warnings over.
  void unknown(const std::string& object, const std::string& what) {
    if (warned.insert(object + "." + what).second)
      log::line("device: " + object + " has no " + what + "; ignored");
  }
};

// Leaves pattern empty and repeat at -1; the pattern overload of callVoid fills those in
// afterwards.
VibrationCall call(const char* kind, int64_t ms = 0) {
  VibrationCall c;
  c.kind = kind;
  c.ms = ms;
  return c;
}

// A bridge object that knows none of the names asked of it.
class StandInObject : public AndroidObject {
 public:
  // Subclasses answer the names they know and fall back to these methods for the rest, which log
  // and return false or nullptr. A caller must therefore test an object it gets before using it.
  // The name given here is used in the log lines.
  StandInObject(std::shared_ptr<VibratorState> s, std::string name)
      : state_(std::move(s)), name_(std::move(name)) {}
  bool callBool(const std::string& method) override {
    state_->unknown(name_, "method \"" + method + "\" returning bool");
    return false;
  }
  void callVoid(const std::string& method) override {
    state_->unknown(name_, "method \"" + method + "\"()");
  }
  void callVoid(const std::string& method, int64_t) override {
    state_->unknown(name_, "method \"" + method + "\"(long)");
  }
  void callVoid(const std::string& method, const std::vector<int64_t>&, int) override {
    state_->unknown(name_, "method \"" + method + "\"(long[], int)");
  }
  std::shared_ptr<AndroidObject> getStatic(const std::string& field) override {
    state_->unknown(name_, "static field \"" + field + "\"");
    return nullptr;
  }
  std::shared_ptr<AndroidObject> callObject(const std::string& method,
                                            const std::string&) override {
    state_->unknown(name_, "method \"" + method + "\" returning an object");
    return nullptr;
  }

 protected:
  std::shared_ptr<VibratorState> state_;
  std::string name_;
};

class Vibrator : public StandInObject {
 public:
  explicit Vibrator(std::shared_ptr<VibratorState> s) : StandInObject(std::move(s), "vibrator") {}
  bool callBool(const std::string& method) override {
    if (method == "hasVibrator") return state_->hasVibrator;
    return StandInObject::callBool(method);
  }
  void callVoid(const std::string& method) override {
    if (method != "cancel") return StandInObject::callVoid(method);
    keepRecent(state_->calls, call("cancel"));
    state_->shake = 0;
    if (state_->rumble) state_->rumble(0);
  }
  void callVoid(const std::string& method, int64_t ms) override {
    if (method != "vibrate") return StandInObject::callVoid(method, ms);
    keepRecent(state_->calls, call("vibrate", ms));
    if (state_->rumble) state_->rumble(std::max<int64_t>(ms, 0));
    // Short buzzes still need a visible shake; long ones are capped.
    if (state_->hasVibrator && ms > 0)
      state_->addShake(std::clamp(static_cast<float>(ms) / 1000.0f, 0.1f, 1.0f));
  }
  void callVoid(const std::string& method, const std::vector<int64_t>& pattern,
                int repeat) override {
    if (method != "vibrate") return StandInObject::callVoid(method, pattern, repeat);
    VibrationCall c = call("pattern");
    c.pattern = pattern;
    c.repeat = repeat;
    keepRecent(state_->calls, std::move(c));
    int64_t on = 0;  // the odd entries are the motor's on-times
    for (size_t i = 1; i < pattern.size(); i += 2) on += std::max<int64_t>(pattern[i], 0);
    if (state_->rumble) state_->rumble(on);
  }
};

// The middle link of the chain: the player class gives this object as "currentActivity", and its
// "getSystemService" with "vibrator" gives the Vibrator.
class Activity : public StandInObject {
 public:
  explicit Activity(std::shared_ptr<VibratorState> s)
      : StandInObject(std::move(s), "currentActivity") {}
  std::shared_ptr<AndroidObject> callObject(const std::string& method,
                                            const std::string& arg) override {
    if (method != "getSystemService") return StandInObject::callObject(method, arg);
    // A fresh handle for each call. It shares ownership of the state, so it keeps working after
    // the device is destroyed.
    if (arg == "vibrator") return std::make_shared<Vibrator>(state_);
    state_->unknown(name_, "system service \"" + arg + "\"");
    return nullptr;
  }
};

class PlayerClass : public StandInObject {
 public:
  explicit PlayerClass(std::shared_ptr<VibratorState> s)
      : StandInObject(std::move(s), kPlayerActivityClass) {}
  std::shared_ptr<AndroidObject> getStatic(const std::string& field) override {
    if (field == "currentActivity") return std::make_shared<Activity>(state_);
    return StandInObject::getStatic(field);
  }
};

// Sixteen random bytes as hex, with dashes ahead of bytes 4, 6, 8 and 10, which makes groups of 8,
// 4, 4, 4 and 12 digits.
std::string randomUuid() {
  std::random_device rd;
  unsigned char b[16];
  for (auto& x : b) x = static_cast<unsigned char>(rd() & 0xff);
  // 0xAB becomes 0x4B, so the third group starts with 4.
  b[6] = (b[6] & 0x0f) | 0x40;  // version 4
  // 0xFF becomes 0xBF; the fourth group starts with 8, 9, a or b.
  b[8] = (b[8] & 0x3f) | 0x80;  // variant 1
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += digits[b[i] >> 4];
    out += digits[b[i] & 15];
  }
  return out;
}

// Checks the shape alone: 36 characters, dashes in four places, hex digits of either case
// elsewhere. The version and variant bits are not tested, so an id that randomUuid() did not make
// can pass.
bool isUuid(const std::string& s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // isxdigit() is undefined for negative values, hence the cast from a possibly signed char.
    if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

class StandInDevice : public DeviceServices {
 public:
  // "/data/salvo//" becomes "/data/salvo", while a lone "/" is kept because the loop stops at one
  // character.
  explicit StandInDevice(const DeviceOptions& o)
      : platform_(o.platform), dataDir_(o.dataDir), state_(std::make_shared<VibratorState>()) {
    // The game appends "/al" and the like directly to the path.
    while (dataDir_.size() > 1 && dataDir_.back() == '/') dataDir_.pop_back();
    state_->hasVibrator = o.hasVibrator;
  }

  Platform platform() const override { return platform_; }
  std::string persistentDataPath() const override { return dataDir_; }

  void standardVibration() override {
    keepRecent(state_->calls, call("standard"));
    state_->addShake(kStandardShake);
  }

  std::shared_ptr<AndroidObject> androidClass(const std::string& className) override {
    if (platform_ != Platform::kAndroid) return nullptr;
    if (className == kPlayerActivityClass) return std::make_shared<PlayerClass>(state_);
    state_->unknown("the Android bridge", "class \"" + className + "\"");
    return nullptr;
  }

  // The file is touched on the first call only. The cached id then stays the same for this
  // device's lifetime, even when it could not be stored.
  std::string advertisingId() const override {
    if (adId_.empty()) adId_ = loadOrCreateAdId();
    return adId_;
  }

  std::string renewAdvertisingId() override {
    adId_ = randomUuid();
    storeAdId(adId_);
    return adId_;
  }

  const std::vector<VibrationCall>& vibrations() const override { return state_->calls; }

  void setRumbleSink(RumbleSink sink) override { state_->rumble = std::move(sink); }
  // Reading also resets, so each bit of shake is shown once.
  float takeShake() override {
    float s = state_->shake;
    state_->shake = 0;
    return s;
  }

 private:
  std::string loadOrCreateAdId() const {
    fs::path file = fs::path(dataDir_) / kAdIdFile;
    std::error_code ec;
    if (fs::exists(file, ec)) {
      std::ifstream in(file);
      std::string id;
      std::getline(in, id);
      while (!id.empty() && std::isspace(static_cast<unsigned char>(id.back()))) id.pop_back();
      if (isUuid(id)) return id;
      // Keep the unreadable file for a look, and start a new id.
      fs::path aside = file;
      aside += ".damaged";
      fs::rename(file, aside, ec);
      log::line("device: " + file.string() + " does not hold an advertising id; moved to " +
                aside.string() + ", making a new one");
    }
    std::string id = randomUuid();
    storeAdId(id);
    return id;
  }

  // Replaces the file whole (a crash leaves the old id or the new one, never half of one).
  void storeAdId(const std::string& id) const {
    fs::path file = fs::path(dataDir_) / kAdIdFile;
    std::error_code ec;
    fs::create_directories(dataDir_, ec);
    ec.clear();
    fs::path tmp = file;
    tmp += ".tmp";
    {
      std::ofstream out(tmp, std::ios::trunc);
      out << id << '\n';
      out.close();
      if (!out) ec = std::make_error_code(std::errc::io_error);
    }
    if (!ec) fs::rename(tmp, file, ec);
    if (ec) {
      fs::remove(tmp, ec);
      log::line("device: cannot store the advertising id in " + file.string() +
                "; it lasts for this run only");
    }
  }

  Platform platform_;
  std::string dataDir_;
  std::shared_ptr<VibratorState> state_;
  mutable std::string adId_;
};

// The sink installLogFile() added, or 0 when there is none.
int logSinkId = 0;

std::string logTimestamp() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[40];
  // strftime() returns the 19 characters it wrote, so the milliseconds go right behind them:
  // "09:07:03" continues as "09:07:03.042".
  size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  std::snprintf(buf + n, sizeof buf - n, ".%03d", static_cast<int>(ms.count()));
  return buf;
}

}  // namespace

// An unknown name gives kAndroid with *ok set to false; without `ok` a caller cannot tell it from
// "android".
Platform parsePlatform(const std::string& name, bool* ok) {
  if (ok) *ok = name == "android" || name == "desktop";
  return name == "desktop" ? Platform::kDesktop : Platform::kAndroid;
}

const char* platformName(Platform p) {
  return p == Platform::kDesktop ? "desktop" : "android";
}

std::unique_ptr<DeviceServices> makeDevice(const DeviceOptions& options) {
  return std::make_unique<StandInDevice>(options);
}

namespace {

// dir/salvo for an XDG base directory variable, else HOME/fallback/salvo. A relative value is
// invalid by the XDG rules and ignored.
std::string xdgDir(const char* xdg, const fs::path& fallback) {
  if (const char* v = xdg ? std::getenv(xdg) : nullptr; v && v[0] == '/')
    return (fs::path(v) / "salvo").string();
  const char* home = std::getenv("HOME");
  std::string h = home && home[0] ? home : "";
  if (h.empty())
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) h = pw->pw_dir;
  if (h.empty()) h = ".";
  return (fs::path(h) / fallback / "salvo").string();
}

}  // namespace

std::string defaultDataDir() {
  return xdgDir("XDG_DATA_HOME", fs::path(".local") / "share");
}

std::string defaultStateDir() {
  return xdgDir("XDG_STATE_HOME", fs::path(".local") / "state");
}

std::string defaultConfigDir() {
  return xdgDir("XDG_CONFIG_HOME", ".config");
}

// Zeroing the id makes a second call do nothing.
void uninstallLogFile() {
  if (logSinkId) log::removeSink(logSinkId);
  logSinkId = 0;
}

void installLogFile(const std::string& dir) {
  uninstallLogFile();
  std::error_code ec;
  fs::create_directories(dir, ec);
  fs::path path = fs::path(dir) / "salvo.log";
  // One old generation is enough for a look back; soak runs must not fill the disk.
  if (fs::file_size(path, ec) > (1u << 20) && !ec) {
    fs::path old = path;
    old += ".1";
    fs::rename(path, old, ec);
  }
  std::shared_ptr<FILE> file(std::fopen(path.c_str(), "ae"), [](FILE* f) {
    if (f) std::fclose(f);
  });
  int openErr = file ? 0 : errno;
  logSinkId = log::addSink([file](const std::string& line) {
    if (!log::isNote() || log::verbose()) std::fprintf(stderr, "%s\n", line.c_str());
    if (file) {
      std::fprintf(file.get(), "%s %s\n", logTimestamp().c_str(), line.c_str());
      std::fflush(file.get());
    }
  });
  if (!file)
    log::line("log: cannot open " + path.string() + " (" + std::strerror(openErr) +
              "); logging to stderr only");
}

}  // namespace salvo
