/*
 * Hands each available outside service its setup in onLoad, then fills two labels in onStart. The
 * services are independent: a null pointer skips that one and the rest still start. Social
 * start-up finishes later through a callback, and both that callback and InitCallback end in
 * initDone.
 */
#include "flow/game.h"

#include <cctype>

#include "platform/analytics/analytics.h"
#include "platform/core/config_check.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/social/social.h"
#include "platform/ui/ui.h"

namespace salvo {

SALVO_CLASS(Game, Component) {
  c.method("InitCallback", &Game::InitCallback);
}

namespace {

// The SDK keeps its callbacks for the process, longer than this scene's Game: they reach the
// engine, never the component.
void initDone(Engine& engine) {
  // Reached when init reports back, which does not by itself mean success, so the state is checked
  // again before activating.
  SocialSdk* social = engine.services().social;
  if (social && social->isInitialized())
    social->activateApp();
  else
    log::line("social SDK failed to initialise");
}

// Checks the form only: exactly 32 hexadecimal digits, in either case. The cast matters because
// isxdigit is undefined for negative char values.
bool isAppKey(const std::string& key) {
  if (key.size() != 32) return false;
  for (char ch : key)
    if (!std::isxdigit(static_cast<unsigned char>(ch))) return false;
  return true;
}

}  // namespace

void Game::onLoad() {
  Engine& e = engine();
  Services& s = e.services();

  if (SocialSdk* social = s.social) {
    if (social->isInitialized()) {
      social->activateApp();
    } else {
      Engine* eng = &e;
      // When shown is false game time stops at scale 0; when it is true the scale is set to 1.
      social->init([eng] { initDone(*eng); },
                   [eng](bool shown) { eng->setTimeScale(shown ? 1.0f : 0.0f); });
    }
  }

  if (AnalyticsService* analytics = s.analytics) {
    std::string key = s.settings.get("analytics_key");
    // Static, so the warning appears once per process although onLoad runs for each new Game. A
    // malformed key is still passed to init.
    static bool warned = false;
    if (!isAppKey(key) && !warned) {
      // The key itself stays out of the log.
      log::line("settings.json: \"analytics_key\" should be 32 hexadecimal characters (found " +
                std::to_string(key.size()) + " characters)");
      warned = true;
    }
    analytics->setLogging(true);
    analytics->setSessionTracking(true);
    analytics->init(key);
  }

  // Starts from a fresh config, so fields not set below hold their defaults. It must be filled
  // before initializeInstance receives it.
  config = GamesClientConfig{};
  config.savedGames = true;
  config.requestEmail = true;
  config.requestServerAuthCode = true;
  config.forceRefresh = false;
  config.requestIdToken = true;
  config.hidePopups = false;
  if (GamesSdk* games = s.games) {
    games->initializeInstance(config);
    games->setDebugLog(true);
    games->activate();
  }
}

void Game::InitCallback() {
  initDone(engine());
}

void Game::checkConfiguration(ConfigCheck& check) const {
  check.needPath("Canvas/StartText");
  check.needPath("Canvas/NextLevelButton/NextLevelText");
}

// Each lookup depends on the one before, so a missing parent leaves its label null and the text
// unset.
void Game::onStart() {
  canvas = engine().find("Canvas");
  GameObject* start = canvas ? canvas->findChild("StartText") : nullptr;
  starttext = start ? start->get<TextLabel>() : nullptr;
  nextLevelButton = canvas ? canvas->findChild("NextLevelButton") : nullptr;
  GameObject* label = nextLevelButton ? nextLevelButton->findChild("NextLevelText") : nullptr;
  nextLevelText = label ? label->get<TextLabel>() : nullptr;
  if (starttext) starttext->text = "TAP TO START";
  if (nextLevelText) nextLevelText->text = "CONTINUE";
}

}  // namespace salvo
