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
  salvo::web::PageOptions p;
  p.afterFrame = [] { events.poll(); };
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
#endif
