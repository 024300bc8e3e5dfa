// salvo: plays the game in a window, or runs it headless for tests, bots and benchmarks.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "app/wiring/command_line.h"
#include "app/wiring/game_host.h"
#include "platform/core/log.h"
#include "platform/input/input_recorder.h"
#include "platform/render/quality.h"

#if __has_include("platform/render/gl/window.h")
#include "app/wiring/window_module_loader.h"
#include "platform/device/device.h"
// Set only when the OpenGL window header is on the include path. Without it the program still
// builds, and main falls back to headless runs.
#define SALVO_HAS_WINDOW 1
#endif

namespace {

const char* kUsage = R"(usage: salvo [options]
  --headless               run without a window, as fast as the CPU allows
  --data-dir DIR           preferences, events and log (default: $XDG_DATA_HOME/salvo, the
                           log in $XDG_STATE_HOME/salvo)
  --platform NAME          android (default) or desktop
  --frames N               run N frames (60 per second of game time); the window closes after
  --seconds S              run S seconds of game time; the window closes after
  --script FILE            input timeline (JSON array of {"frame": N, action}); in the window
                           it plays along with the player's own input
  --record FILE            write the input the game got as such a timeline at exit
  --events FILE            analytics events as JSON lines (default: DATA_DIR/events.jsonl)
  --state FILE             write scene, flags, prefs, time scale, labels, state_hash at exit
  --screenshot FILE.png    render offscreen after the frames/script and write a PNG
  --size WxH               screenshot or window size (default 540x960)
  --content-dir DIR        game content (default: PREFIX/share/games/salvo when installed,
                           else the source tree's content folder)
  --watch                  reload the open level when its scene or template files change
  --fullscreen             start the window fullscreen (F11 toggles)
  --max-ticks N            window: close after N game ticks (automated runs)
  --frame-report           window: print frames drawn and their average cost at close
  --quality Q              graphics quality, stored for later runs: auto (default), high, low
  --verbose                say on the terminal how the start went (always in the log)
  --version                print the version
  --help                   this text
)";

// A headless run that would go on for ever (a typo'd number, a damaged timeline) is refused.
constexpr long kMaxRunFrames = 10L * 24 * 3600 * 60;
constexpr const char* kBoundText = " (10 days of game time)";

struct Args {
  bool headless = false;
  std::string dataDir, platform = "android", script, record, events, state, screenshot, contentDir;
  // Optionals keep "not given" apart from 0: --frames 0 asks for a run of no frames, while leaving
  // it out lets the script or a default set the length.
  std::optional<long> frames;
  std::optional<double> seconds;
  std::optional<long> maxTicks;
  int width = 540, height = 960;
  bool fullscreen = false;
  bool watch = false;
  bool frameReport = false;
  // Left empty, the stored preference stays as it is. A given value overwrites it, auto included.
  std::optional<salvo::QualitySetting> quality;
};

// Exits with code 2, the code main also returns for script, events and recording files it cannot
// use. Failures to load or write later on give 1.
[[noreturn]] void usageError(const std::string& msg) {
  std::fprintf(stderr, "salvo: %s\n%s", msg.c_str(), kUsage);
  std::exit(2);
}

Args parse(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) {
    // "--name=value" or "--name value"; a switch given a value is refused below.
    const salvo::cli::Option option = salvo::cli::splitOption(argv[i]);
    const std::string& f = option.name;
    const std::optional<std::string>& given = option.value;
    bool taken = false;
    auto value = [&](int& i) -> std::string {
      taken = true;
      if (given) return *given;
      if (i + 1 >= argc) usageError(f + " needs a value");
      return argv[++i];
    };
    auto whole = [&](int& i) {
      std::string v = value(i);
      auto n = salvo::cli::wholeNumber<long>(v);
      // Digits too many to hold: refused by the bounds below, which say what they are.
      if (!n && !v.empty() && v.find_first_not_of("0123456789") == std::string::npos) n = LONG_MAX;
      if (!n) usageError(salvo::cli::refusal(f, "a whole number", v));
      return *n;
    };
    auto real = [&](int& i) {
      std::string v = value(i);
      auto n = salvo::cli::realNumber(v);
      if (!n) usageError(salvo::cli::refusal(f, "a number", v));
      return *n;
    };
    {  // the option itself
      if (f == "--headless")
        a.headless = true;
      else if (f == "--data-dir")
        a.dataDir = value(i);
      else if (f == "--platform")
        a.platform = value(i);
      else if (f == "--frames")
        a.frames = whole(i);
      else if (f == "--seconds")
        a.seconds = real(i);
      else if (f == "--script")
        a.script = value(i);
      else if (f == "--record")
        a.record = value(i);
      else if (f == "--events")
        a.events = value(i);
      else if (f == "--state")
        a.state = value(i);
      else if (f == "--screenshot")
        a.screenshot = value(i);
      else if (f == "--content-dir")
        a.contentDir = value(i);
      else if (f == "--watch")
        a.watch = true;
      else if (f == "--fullscreen")
        a.fullscreen = true;
      else if (f == "--frame-report")
        a.frameReport = true;
      else if (f == "--verbose")
        salvo::log::setVerbose(true);
      else if (f == "--quality") {
        salvo::QualitySetting q;
        if (!salvo::parseQuality(value(i), q)) usageError("--quality takes auto, high or low");
        a.quality = q;
      } else if (f == "--max-ticks")
        a.maxTicks = whole(i);
      else if (f == "--size") {
        std::string v = value(i);
        size_t x = v.find('x');
        auto w = salvo::cli::wholeNumber<int>(std::string_view(v).substr(0, x));
        auto h =
            x == std::string::npos ? std::nullopt : salvo::cli::wholeNumber<int>(v.substr(x + 1));
        if (!w || !h || *w < 16 || *h < 16 || *w > 8192 || *h > 8192)
          usageError(salvo::cli::refusal("--size", "WxH from 16x16 to 8192x8192, e.g. 540x960", v));
        a.width = *w, a.height = *h;
      } else if (f == "--version") {
        std::printf("salvo %s\n", SALVO_VERSION);
        std::exit(0);
      } else if (f == "--help" || f == "-h") {
        std::fputs(kUsage, stdout);
        std::exit(0);
      } else {
        usageError("unknown option " + f);
      }
    }
    if (given && !taken) usageError(f + " takes no value");
  }
  if (a.frames && *a.frames < 0) usageError("--frames takes 0 or more");
  if (a.seconds && *a.seconds < 0) usageError("--seconds takes 0 or more");
  if (a.maxTicks && *a.maxTicks < 0) usageError("--max-ticks takes 0 or more");
  if (a.frames && *a.frames > kMaxRunFrames)
    usageError("--frames takes at most " + std::to_string(kMaxRunFrames) + kBoundText);
  if (a.seconds && *a.seconds > kMaxRunFrames / 60.0)
    usageError("--seconds takes at most " + std::to_string(kMaxRunFrames / 60) + kBoundText);
  return a;
}

// A non-empty SDL_VIDEODRIVER counts as a display by itself, because SDL has drivers that need
// neither X11 nor Wayland. Otherwise one of their two variables must be set and not empty.
bool haveDisplay() {
  const char* drv = std::getenv("SDL_VIDEODRIVER");
  if (drv && *drv) return true;
  return (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) ||
         (std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY"));
}

bool writeJson(const std::string& file, const nlohmann::json& j) {
  std::ofstream out(file);
  if (!out) return false;
  out << j.dump(2) << "\n";
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  Args a = parse(argc, argv);
  salvo::HostOptions o;
  o.dataDir = a.dataDir.empty() ? salvo::defaultDataDir() : a.dataDir;
  // A run given its own data folder keeps its log there too (tests, bots).
  if (a.dataDir.empty()) o.logDir = salvo::defaultStateDir();
  o.userSettingsFile = salvo::defaultConfigDir() + "/settings.json";
  if (!a.contentDir.empty()) o.contentDir = a.contentDir;
  bool ok = true;
  o.platform = salvo::parsePlatform(a.platform, &ok);
  if (!ok) usageError("--platform takes android or desktop");
  o.eventsFile = a.events;
  o.watchContent = a.watch;
  if (!a.events.empty()) {
    // Said now rather than lost quietly: the events are written in the background later.
    std::ofstream probe(a.events, std::ios::app);
    if (!probe) {
      std::fprintf(stderr, "salvo: cannot write events to %s\n", a.events.c_str());
      return 2;
    }
  }

  bool windowed = !a.headless && a.screenshot.empty();
#ifndef SALVO_HAS_WINDOW
  if (windowed) {
    std::fprintf(stderr, "salvo: this build has no window; running headless\n");
    windowed = false;
  }
#endif
  if (windowed && !haveDisplay()) {
    std::fprintf(stderr, "salvo: no window system found; running headless\n");
    windowed = false;
  }
  o.realAudio = windowed;
  o.windowAds = windowed;  // the rewarded video plays in the window
#ifdef SALVO_HAS_WINDOW
  // The window, its sound and screenshots come from the window module, loaded only for them.
  const salvo::WindowModule* windowSide = nullptr;
  if (windowed || !a.screenshot.empty()) {
    std::string err;
    windowSide = salvo::windowModule(&err);
    if (!windowSide) {
      std::fprintf(stderr, "salvo: %s; %s\n", err.c_str(),
                   windowed ? "no window (--headless runs without it)" : "no screenshot");
      return 1;
    }
  }
#endif

  std::error_code ec;
  std::filesystem::create_directories(o.dataDir, ec);
  if (ec || !std::filesystem::is_directory(o.dataDir)) {
    std::fprintf(stderr, "salvo: the data directory %s cannot be used: %s\n", o.dataDir.c_str(),
                 ec ? ec.message().c_str() : "not a directory");
    return 1;
  }

  salvo::GameHost host(o);
  if (!a.script.empty()) {
    try {
      host.script().loadFile(a.script);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "salvo: script not used: %s\n", e.what());
      return 2;
    }
  }
  if (a.quality) {
    host.prefs().setInt(salvo::kQualityPrefKey, static_cast<int>(*a.quality));
    host.prefs().save();
  }
  // Headless without --frames or --seconds, the script's last step sets the run's length.
  if (long last = host.script().lastStepFrame();
      !windowed && !a.frames && !a.seconds && last > kMaxRunFrames - 120) {
    std::fprintf(stderr,
                 "salvo: the script's last step is at frame %ld, beyond the longest run of %ld "
                 "frames%s\n",
                 last, kMaxRunFrames - 120, kBoundText);
    return 2;
  }
  if (!a.record.empty()) {
    std::ofstream probe(a.record, std::ios::app);
    if (!probe) {
      std::fprintf(stderr, "salvo: cannot write the recording to %s\n", a.record.c_str());
      return 2;
    }
  }
  salvo::InputRecorder recorder;
  auto saveRecording = [&] {
    std::string err;
    if (a.record.empty() || recorder.save(a.record, &err)) return true;
    std::fprintf(stderr, "salvo: %s\n", err.c_str());
    return false;
  };
  host.engine().setScreenSize({static_cast<float>(a.width), static_cast<float>(a.height)});
  if (!host.boot()) {
    std::fprintf(stderr, "salvo: the game content could not be loaded: %s\n",
                 host.bootError().c_str());
    return 1;
  }

#ifdef SALVO_HAS_WINDOW
  if (windowed) {
    salvo::WindowOptions w;
    w.width = a.width;
    w.height = a.height;
    w.fullscreen = a.fullscreen;
    // --frames and --seconds end a windowed run too, whichever comes first.
    long ticks = a.maxTicks.value_or(-1);
    auto sooner = [&](long n) { ticks = ticks < 0 ? n : std::min(ticks, n); };
    if (a.frames) sooner(*a.frames);
    w.maxTicks = ticks;
    if (a.seconds) w.maxGameSeconds = *a.seconds;
    if (!a.script.empty()) w.extraInput = &host.script();
    if (!a.record.empty()) {
      w.recorder = &recorder;
      salvo::WindowAds* ads = host.windowAds();
      recorder.setAdAvailability([ads] { return ads->available(); });
      ads->setRaiseObserver(
          [&recorder](salvo::AdEvent e) { recorder.noteAdEvent(salvo::adEventName(e)); });
    }
    // A designer saves in the editor's window and watches the game's: keep it running.
    if (a.watch) w.pauseOnFocusLoss = false;
    w.reportFrameTimes = a.frameReport;
    auto videoAd = windowSide->makeVideoAdOverlay(*host.windowAds(), host.engine().contentDir());
    w.overlay = videoAd.get();
    // The vibrator stand-in's motor is the connected controllers' rumble.
    salvo::DeviceServices* device = host.engine().services().device;
    if (device) device->setRumbleSink(windowSide->openControllerRumble());
    int rc = windowSide->runWindow(host.engine(), w);
    if (device) device->setRumbleSink({});
    if (!saveRecording()) rc = 1;
    if (!a.state.empty() && !writeJson(a.state, host.state())) {
      std::fprintf(stderr, "salvo: cannot write %s\n", a.state.c_str());
      rc = 1;
    }
    return rc;
  }
#endif

  if (!a.record.empty()) {
    recorder.setSource(&host.script());
    host.engine().setInputProvider(&recorder);
  }
  if (a.frames) {
    host.runFrames(*a.frames);
  } else if (a.seconds) {
    host.runSeconds(*a.seconds);
  } else {
    long last = host.script().lastStepFrame();
    long n = last <= 0 ? 600 : last + 120;
    std::fprintf(stderr, "salvo: headless for %ld frames (set --frames or --seconds)\n", n);
    host.runFrames(n);
  }

  int rc = saveRecording() ? 0 : 1;
  if (!a.screenshot.empty()) {
#ifdef SALVO_HAS_WINDOW
    std::string err;
    // A still picture has no frame budget: auto draws it as high does.
    bool low = salvo::qualityFromStored(host.prefs().getInt(salvo::kQualityPrefKey, 0)) ==
               salvo::QualitySetting::kLow;
    if (!windowSide->renderScreenshot(
            host.engine(), a.width, a.height, a.screenshot, &err,
            salvo::qualityStep(low ? salvo::kLowStep : salvo::kHighStep))) {
      std::fprintf(stderr, "salvo: screenshot failed: %s\n", err.c_str());
      rc = 1;
    }
#else
    std::fprintf(stderr, "salvo: this build cannot render screenshots\n");
    rc = 1;
#endif
  }
  if (!a.state.empty() && !writeJson(a.state, host.state())) {
    std::fprintf(stderr, "salvo: cannot write %s\n", a.state.c_str());
    rc = 1;
  }
  host.abandonEngineAtExit();
  return rc;
}
