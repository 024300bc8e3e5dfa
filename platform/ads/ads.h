// The ad service: rewarded videos, and the text messages that the outside ad-network plugin
// sends about them.
//
// The service raises its events (and the plugin its messages) whenever it likes, from any
// thread; they reach the registered handlers on the game thread between frames, through the
// engine's callback queue, in the order they were raised. Handlers are registered in sets; the
// owner of a set withdraws it before it goes, so a set never outlives its scene.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/core/recent.h"

namespace salvo {

class CallbackQueue;

struct RewardedVideoHandlers {
  std::function<void()> opened;
  std::function<void(const std::string& placement)> clicked;
  std::function<void(const std::string& placement)> rewarded;
  std::function<void()> ended;
  std::function<void()> closed;
  // The ad-network plugin's text messages.
  std::function<void(const std::string& message)> networkMessage;
};

enum class AdEvent { kOpened, kClicked, kRewarded, kEnded, kClosed };
// "opened", "clicked", "rewarded", "ended", "closed"; false for any other name.
bool parseAdEvent(const std::string& name, AdEvent* out);
const char* adEventName(AdEvent e);

class AdService {
 public:
  virtual ~AdService() = default;

  // Repeating the initialisation is harmless.
  virtual void init(const std::string& appKey) = 0;
  virtual void setConsent(bool granted) = 0;
  virtual void setUserId(const std::string& id) = 0;
  virtual bool isRewardedVideoAvailable() = 0;
  virtual void showRewardedVideo() = 0;
  // The app went to the background (true) or came back.
  virtual void onApplicationPause(bool paused) = 0;

  using HandlerId = int;
  HandlerId addHandlers(RewardedVideoHandlers handlers);
  void removeHandlers(HandlerId id);
  size_t handlerSets() const { return handlers_.size(); }

  // Where raised events wait for the game thread; without one they are delivered at once.
  void setCallbackQueue(CallbackQueue* queue) { queue_ = queue; }

  // The service's side: an event with its placement, or a plugin message.
  void raise(AdEvent event, const std::string& placement = "DefaultRewardedVideo");
  // Told of every event as it is raised (a recording of a play keeps them).
  void setRaiseObserver(std::function<void(AdEvent)> observer) { observer_ = std::move(observer); }
  void raiseNetworkMessage(const std::string& message);

 private:
  void deliver(AdEvent event, const std::string& placement);
  void deliverMessage(const std::string& message);
  void post(std::function<void()> fn);

  std::map<HandlerId, RewardedVideoHandlers> handlers_;
  HandlerId next_ = 1;
  CallbackQueue* queue_ = nullptr;
  std::function<void(AdEvent)> observer_;
};

// What a stand-in was asked, in order (tests and --state read it).
struct AdCalls {
  std::vector<std::string> inits;  // application keys: kept in memory, never written out
  int consentCalls = 0;
  bool consent = false;
  std::string userId;
  int availabilityQueries = 0;
  int shows = 0;
  std::vector<bool> pauses;
};

// Headless and tests: a service driven from the input timeline. No video is available unless
// the script says so; a show request is recorded and raises nothing by itself; the script
// raises the events and plugin messages on chosen frames.
class ScriptedAds : public AdService {
 public:
  void init(const std::string& appKey) override { keepRecent(calls.inits, appKey); }
  void setConsent(bool granted) override {
    ++calls.consentCalls;
    calls.consent = granted;
  }
  void setUserId(const std::string& id) override { calls.userId = id; }
  bool isRewardedVideoAvailable() override {
    ++calls.availabilityQueries;
    return available;
  }
  void showRewardedVideo() override { ++calls.shows; }
  void onApplicationPause(bool paused) override { keepRecent(calls.pauses, paused); }

  bool available = false;
  AdCalls calls;
};

}  // namespace salvo
