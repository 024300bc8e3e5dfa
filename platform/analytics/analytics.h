// The analytics service: named events with ordered properties, sent and forgotten.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/analytics/uploader.h"

namespace salvo {

using AnalyticsValue = std::variant<int, std::string>;
// Keeps insertion order.
class AnalyticsProps {
 public:
  AnalyticsProps& add(std::string key, AnalyticsValue value) {
    items.emplace_back(std::move(key), std::move(value));
    return *this;
  }
  std::vector<std::pair<std::string, AnalyticsValue>> items;
};

class AnalyticsService {
 public:
  virtual ~AnalyticsService() = default;
  // Start-up calls; repeating them is harmless.
  virtual void setLogging(bool on) = 0;
  virtual void setSessionTracking(bool on) = 0;
  virtual void init(const std::string& appKey) = 0;
  // Never throws, never blocks the game step.
  virtual void send(const std::string& name) = 0;
  virtual void send(const std::string& name, const AnalyticsProps& props) = 0;
};

struct RecordedEvent {
  std::string name;
  AnalyticsProps props;
  long seq = 0;
};

// Remembers what it is told (tests): every event, or with `keep` set the latest `keep` to
// 2 x `keep` of them, so a long run holds a bounded record. The counts cover every event.
class RecordingAnalytics : public AnalyticsService {
 public:
  explicit RecordingAnalytics(size_t keep = 0) : keep_(keep) {}
  void setLogging(bool on) override { logging = on, ++loggingCalls; }
  void setSessionTracking(bool on) override { tracking = on, ++trackingCalls; }
  void init(const std::string& key) override { appKey = key, ++initCalls; }
  void send(const std::string& name) override { send(name, {}); }
  void send(const std::string& name, const AnalyticsProps& p) override {
    // Dropped in halves, so keeping the window costs nothing per event on average.
    if (keep_ && events.size() >= 2 * keep_)
      events.erase(events.begin(), events.begin() + static_cast<long>(events.size() - keep_));
    events.push_back({name, p, ++sent});
    // The game's names are a fixed vocabulary; a flood of others is not counted apart.
    if (counts.size() < 256 || counts.count(name)) ++counts[name];
  }
  // Events of that name sent so far, kept or not.
  long count(const std::string& name) const {
    auto it = counts.find(name);
    return it == counts.end() ? 0 : it->second;
  }
  std::vector<RecordedEvent> named(const std::string& name) const {
    std::vector<RecordedEvent> out;
    for (auto& e : events)
      if (e.name == name) out.push_back(e);
    return out;
  }
  bool logging = false, tracking = false;
  int loggingCalls = 0, trackingCalls = 0, initCalls = 0;
  std::string appKey;
  std::vector<RecordedEvent> events;  // in order; the latest ones when `keep` is set
  long sent = 0;                      // every event, kept or not (the last seq)
  std::map<std::string, long> counts;

 private:
  size_t keep_;
};

// JSON lines appended to `file`: {"name", "properties" (in order), "seq", "time", "session",
// "install"}. Writes happen on a background thread (in a browser page, as events are sent); a
// full queue or a failing disk drops events with one log line, never stopping the game. Also
// records like RecordingAnalytics, keeping the latest kRecordKept events (and counts of all),
// so a long run does not grow. Destruction writes out everything still queued.
//
// With an upload url the same lines also go to an outbox and from there to the collector (see
// uploader.h); the key given to init() is sent in a request header only. Destruction then waits
// at most `quitWait` for uploads.
class JsonlAnalytics : public AnalyticsService {
 public:
  // Everything the game asked, in order, as RecordingAnalytics keeps it (the application key
  // included: it is kept in memory, never written or logged).
  virtual const RecordingAnalytics& record() const = 0;
  // Waits until every event sent so far is written or dropped.
  virtual void flush() = 0;
  // Random hex id of this service instance, written with every event.
  virtual const std::string& session() const = 0;
  // The install id written with every event from now on (the device's random per-install
  // id, renewed when the player erases progress). Game thread.
  virtual void setInstall(const std::string& install) = 0;
  virtual std::string install() const = 0;
  // All zero (and not active) without an upload url.
  virtual UploadStatus upload() const = 0;
  // Tests and tools: flush(), then wait until the outbox is empty or `seconds` pass; true
  // when everything sent so far was delivered or refused.
  virtual bool waitUploaded(double seconds) = 0;
};
inline constexpr size_t kRecordKept = 500;
std::unique_ptr<JsonlAnalytics> openJsonlAnalytics(const std::string& file,
                                                   size_t queueLimit = 4096,
                                                   const UploadOptions& upload = {},
                                                   const std::string& install = "");

}  // namespace salvo
