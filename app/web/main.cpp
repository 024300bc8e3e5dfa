// The game as a web page: the host of the desktop game with the page's storage, input and
// frame loop. Content and fonts are packed with the page; the data folder is kept in the
// browser's IndexedDB.
#include <emscripten/emscripten.h>

#include <cstdio>
#include <string>

#include "app/wiring/game_host.h"
#include "platform/core/log.h"
#include "platform/ui/ui.h"
#include "platform/web/page.h"
#include "platform/web/storage.h"

#ifdef SALVO_WEB_DEBUG
#include "tools/autoplay/autoplay.h"
#endif

namespace {

salvo::GameHost* host = nullptr;

void showError(const std::string& text) {
  std::fprintf(stderr, "salvo: %s\n", text.c_str());
  EM_ASM(
      {
        if (Module.salvoFailed) Module.salvoFailed(UTF8ToString($0));
      },
      text.c_str());
}

}  // namespace

int main() {
  salvo::HostOptions o;
  o.dataDir = "/data";  // mounted and filled by the page script before main runs
  o.contentDir = "/content";
  o.realAudio = true;   // starts on the first touch: the browser holds it until then
  o.logToFile = false;  // the console has the log; storage is for the player's data
  o.afterPrefsSave = salvo::web::requestStorageSync;
  host = new salvo::GameHost(o);  // lives as long as the page
  if (!host->boot()) {
    showError("the game content could not be loaded: " + host->bootError());
    return 1;
  }
#ifdef SALVO_WEB_DEBUG
  const bool eventsToConsole = true;
#else
  const bool eventsToConsole = false;
#endif
  static salvo::web::AppendWatch events(o.dataDir + "/events.jsonl", eventsToConsole);
  // The vibrator's motor time goes to the browser's vibration: asked exactly when the game's
  // vibration layer is asked, so the vibration switch rules it as it rules the stand-in.
  host->device().setRumbleSink([](int64_t ms) {
    EM_ASM(
        {
          if (Module.salvoVibrate) Module.salvoVibrate($0);
        },
        static_cast<double>(ms));
  });
  salvo::web::PageOptions p;
  p.afterFrame = [] {
    events.poll();
    // The screen stays awake while a level is open and the page shows it.
    static int playing = -1;
    int now = host->engine().hasScene() ? 1 : 0;
    if (now != playing) {
      playing = now;
      EM_ASM(
          {
            if (Module.salvoSetPlaying) Module.salvoSetPlaying($0);
          },
          now);
    }
  };
  p.onHidden = [](bool hidden) {
    if (hidden) salvo::web::requestStorageSync();
  };
  std::string err;
  if (!salvo::web::startPage(host->engine(), p, &err)) {
    showError(err);
    return 1;
  }
  EM_ASM({
    if (Module.salvoStarted) Module.salvoStarted();
  });
  return 0;
}

#ifdef SALVO_WEB_DEBUG
// Test hook of debug pages: the runner's state document, with the balls in flight and the
// sounds played so far.
extern "C" EMSCRIPTEN_KEEPALIVE const char* salvo_web_state() {
  static std::string text;
  if (!host) return "{}";
  nlohmann::json st = host->state();
  int balls = 0;
  if (host->engine().hasScene())
    for (auto& obj : host->engine().scene().objects())
      if (obj->name == "CannonBall(Clone)" && obj->activeInHierarchy()) ++balls;
  st["balls"] = balls;
  st["plays"] = host->audio().plays();
  auto& vib = st["vibrations"] = nlohmann::json::array();
  for (auto& v : host->device().vibrations()) vib.push_back({{"kind", v.kind}, {"ms", v.ms}});
  text = st.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return text.c_str();
}

// Where a UI object is seen on the screen (CSS pixels), so a test can tap it like a player.
extern "C" EMSCRIPTEN_KEEPALIVE const char* salvo_web_ui(const char* path) {
  static std::string text;
  nlohmann::json j = {{"found", false}};
  auto* ui = host ? host->engine().system<salvo::UiSystem>() : nullptr;
  salvo::GameObject* obj =
      ui && host->engine().hasScene() ? host->engine().scene().findPath(path) : nullptr;
  if (obj) {
    salvo::ScreenRect r = ui->screenRectOf(*obj);
    j = {{"found", true}, {"active", obj->activeInHierarchy()}, {"x", r.x}, {"y", r.y}, {"w", r.w},
         {"h", r.h}};
  }
  text = j.dump();
  return text.c_str();
}
// Plays the open level, untouched since it opened, to its next-level button with the autoplay
// bot, on the page's own game (its scene, physics, analytics and storage), then hands the
// input back to the player. The page's frames stand still meanwhile. Returns the bot's result.
extern "C" EMSCRIPTEN_KEEPALIVE const char* salvo_web_autoplay() {
  static std::string text;
  nlohmann::json j = {{"ok", false}};
  if (host) {
    salvo::Engine& e = host->engine();
    e.setInputProvider(&host->script());
    salvo::autoplay::Bot bot(*host);
    std::string why;
    if (bot.attach(&why)) {
      salvo::autoplay::Result r = bot.complete();
      j = {{"ok", r.ok}, {"why", r.why}, {"shots", r.shots}, {"frames", r.frames}};
    } else {
      j["why"] = why;
    }
    e.setInputProvider(&salvo::web::pageInput());
  }
  text = j.dump();
  return text.c_str();
}
#endif
