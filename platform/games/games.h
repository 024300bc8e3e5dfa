// The games-services SDK: only started by the game.
#pragma once

#include <string>
#include <vector>

namespace salvo {

// Every option starts off or empty, so a caller sets just the ones it wants.
struct GamesClientConfig {
  bool savedGames = false;
  bool requestEmail = false;
  bool requestServerAuthCode = false;
  bool forceRefresh = false;
  bool requestIdToken = false;
  bool hidePopups = false;
  std::string accountName;
  std::vector<std::string> scopes;
  bool invitationHandler = false;
  bool matchHandler = false;
};

class GamesSdk {
 public:
  virtual ~GamesSdk() = default;
  virtual void initializeInstance(const GamesClientConfig& config) = 0;
  virtual void setDebugLog(bool on) = 0;
  virtual void activate() = 0;
};

// Contacts no service: it notes each call by name, in order, so the start-up sequence can be
// checked afterwards.
class StandInGamesSdk : public GamesSdk {
 public:
  void initializeInstance(const GamesClientConfig& c) override {
    // A second initialization replaces the stored copy, while `calls` keeps an entry for both.
    config = c;
    calls.push_back("initializeInstance");
  }
  void setDebugLog(bool on) override { calls.push_back(on ? "debugLog:on" : "debugLog:off"); }
  void activate() override { calls.push_back("activate"); }
  GamesClientConfig config;
  std::vector<std::string> calls;
};

}  // namespace salvo
