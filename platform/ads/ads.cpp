/*
 * Carries ad events and plugin messages from the raising side to the registered handler sets.
 * raise tells the observer at once, on the calling thread, then hands delivery to post, which
 * queues it or, without a queue, runs it directly. Queued calls hold a plain this, so the service
 * must outlive them.
 */
#include "platform/ads/ads.h"

#include "platform/core/callback_queue.h"

namespace salvo {

namespace {
// Same order as AdEvent, since the index is cast to the enumerator and back.
constexpr const char* kNames[] = {"opened", "clicked", "rewarded", "ended", "closed"};
}

bool parseAdEvent(const std::string& name, AdEvent* out) {
  for (int i = 0; i < 5; ++i)
    if (name == kNames[i]) {
      // A null out just tests whether the name is known.
      if (out) *out = static_cast<AdEvent>(i);
      return true;
    }
  return false;
}

const char* adEventName(AdEvent e) {
  return kNames[static_cast<int>(e)];
}

AdService::HandlerId AdService::addHandlers(RewardedVideoHandlers handlers) {
  // Ids count up without reuse, so an old id cannot remove a newer set.
  HandlerId id = next_++;
  handlers_[id] = std::move(handlers);
  return id;
}

void AdService::removeHandlers(HandlerId id) {
  handlers_.erase(id);
}

void AdService::post(std::function<void()> fn) {
  if (queue_)
    queue_->post(std::move(fn));
  else
    fn();
}

void AdService::raise(AdEvent event, const std::string& placement) {
  if (observer_) observer_(event);
  post([this, event, placement] { deliver(event, placement); });
}

void AdService::raiseNetworkMessage(const std::string& message) {
  post([this, message] { deliverMessage(message); });
}

// The sets are looked up when the event is delivered, not when it was raised: an event raised
// before a scene switch reaches the handlers of the scene that is open by then.
void AdService::deliver(AdEvent event, const std::string& placement) {
  // Works on copies, so a handler may add or remove sets while it runs; a set removed midway still
  // gets this event.
  std::vector<RewardedVideoHandlers> sets;
  for (auto& [id, h] : handlers_) sets.push_back(h);
  for (auto& h : sets) {
    switch (event) {
      case AdEvent::kOpened:
        if (h.opened) h.opened();
        break;
      case AdEvent::kClicked:
        if (h.clicked) h.clicked(placement);
        break;
      case AdEvent::kRewarded:
        if (h.rewarded) h.rewarded(placement);
        break;
      case AdEvent::kEnded:
        if (h.ended) h.ended();
        break;
      case AdEvent::kClosed:
        if (h.closed) h.closed();
        break;
    }
  }
}

void AdService::deliverMessage(const std::string& message) {
  std::vector<RewardedVideoHandlers> sets;
  for (auto& [id, h] : handlers_) sets.push_back(h);
  for (auto& h : sets)
    if (h.networkMessage) h.networkMessage(message);
}

}  // namespace salvo
