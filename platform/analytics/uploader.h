// Delivery of analytics events to a collector: an outbox on SQLite and a sender thread on
// libcurl. Events are stored first and removed only when the collector took them, so delivery is
// at least once; each event carries its session and seq, so the collector can drop repeats.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace salvo {

struct UploadOptions {
  std::string url;           // http or https; empty: nothing is uploaded
  std::string outboxFile;    // the SQLite outbox
  long outboxLimit = 10000;  // events kept; past it the oldest are dropped and counted
  int batchLimit = 100;      // events per request
  double linger = 2.0;       // seconds to wait for a fuller batch; a full one goes at once
  // Retry delays: doubled per failure in a row from firstRetry up to maxRetry, with jitter.
  double firstRetry = 1.0, maxRetry = 300.0;
  double connectTimeout = 10.0, requestTimeout = 30.0;
  double quitWait = 1.0;  // the longest the destructor waits for uploads
  // Certificates (PEM) that https trusts instead of the system's (a private collector's CA).
  std::string caFile;
};

struct UploadStatus {
  bool active = false;  // a usable url and outbox
  long pending = 0;     // events in the outbox
  long dropped = 0;     // dropped because the outbox was full, over every run on this device
  long delivered = 0;   // this run: taken by the collector (2xx)
  long refused = 0;     // this run: dropped on a 4xx answer (not 401: those are kept)
  long requests = 0;    // this run: requests tried
};

// The request header that carries the application key.
inline constexpr const char* kAnalyticsKeyHeader = "X-Analytics-Key";

class EventUploader {
 public:
  virtual ~EventUploader() = default;
  // Nothing is sent before the key is known.
  virtual void setKey(const std::string& key) = 0;
  // Adds formatted events (one JSON object each) to the outbox in one transaction. Called by
  // the thread that writes the events, never by the game step. An outbox that another process
  // holds locked costs it a moment at most: the events wait in memory (within the outbox's
  // bound) and go in when the lock goes.
  virtual void store(const std::deque<std::string>& events) = 0;
  virtual UploadStatus status() const = 0;
  // Lines for the diagnostic log. The sender never logs from its own thread; the game thread
  // collects these.
  virtual std::vector<std::string> takeNotes() = 0;
  // Waits until the outbox is empty or `seconds` pass; true when empty (tests and tools).
  virtual bool waitDelivered(double seconds) = 0;
  // Stops the sender, waiting at most quitWait for uploads; notes stay readable. Also done by
  // the destructor.
  virtual void close() = 0;
  // The url without user info or query, for log lines.
  virtual const std::string& where() const = 0;
};

// Keeps nothing and sends nothing; its one note says why (no upload module, a web page).
class InactiveUploader : public EventUploader {
 public:
  explicit InactiveUploader(std::string note) { notes_.push_back(std::move(note)); }
  void setKey(const std::string&) override {}
  void store(const std::deque<std::string>&) override {}
  UploadStatus status() const override { return {}; }
  std::vector<std::string> takeNotes() override { return std::exchange(notes_, {}); }
  bool waitDelivered(double) override { return true; }
  void close() override {}
  const std::string& where() const override { return where_; }

 private:
  std::vector<std::string> notes_;
  std::string where_;
};

// Never fails: a bad url or outbox, or an upload module that cannot be loaded, gives an
// inactive uploader whose notes say why.
std::unique_ptr<EventUploader> openEventUploader(const UploadOptions& options);

// The sender on libcurl lives in the module "salvo-upload" (platform/core/module.h), linked in
// by the programs that carry it (tests); a module of another build is refused by its stamp.
using OpenUploaderFn = std::unique_ptr<EventUploader> (*)(const UploadOptions& options);
std::unique_ptr<EventUploader> openCurlUploader(const UploadOptions& options);

}  // namespace salvo

// The module's entry point.
extern "C" salvo::OpenUploaderFn salvo_upload_module();
