// Analytics as JSON lines in a local file, written by a background thread.
//
// The game thread only formats a line and queues it; the writer thread owns the file. The
// diagnostic log is not thread-safe, so the writer never logs: it leaves its failure for the
// game thread to report on the next call.
#include <nlohmann/json.hpp>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>

#include "platform/analytics/analytics.h"
#include "platform/core/log.h"

namespace salvo {
namespace {

#ifdef __EMSCRIPTEN__
// A browser page without shared memory has no threads: lines are written as they are sent.
constexpr bool kWriterThread = false;
#else
constexpr bool kWriterThread = true;
#endif

std::string randomHex(int bytes) {
  std::random_device rd;
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < bytes; ++i) {
    unsigned v = rd() & 0xff;
    out += digits[v >> 4];
    out += digits[v & 15];
  }
  return out;
}

bool isHexKey(const std::string& k) {
  if (k.size() != 32) return false;
  for (char c : k)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

class JsonlAnalyticsImpl : public JsonlAnalytics {
 public:
  JsonlAnalyticsImpl(std::string file, size_t limit, const UploadOptions& upload,
                     std::string install)
      : file_(std::move(file)),
        limit_(limit ? limit : 1),
        session_(randomHex(16)),
        install_(std::move(install)),
        record_(kRecordKept) {
    if (!upload.url.empty()) uploader_ = openEventUploader(upload);
    if (kWriterThread) writer_ = std::thread([this] { run(); });
  }

  ~JsonlAnalyticsImpl() override {
    {
      std::lock_guard<std::mutex> l(m_);
      stop_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable()) writer_.join();
    if (!kWriterThread) {
      drain();
      if (out_) std::fclose(out_);
      out_ = nullptr;
    }
    if (uploader_) uploader_->close();  // waits at most its quit time for uploads
    reportFailure();
  }

  void setLogging(bool on) override { record_.setLogging(on); }
  void setSessionTracking(bool on) override { record_.setSessionTracking(on); }
  void init(const std::string& appKey) override {
    record_.init(appKey);
    if (uploader_) uploader_->setKey(appKey);
    // The key itself is a secret of the app: only whether it looks right is said.
    if (record_.initCalls == 1) {
      std::string to = file_;
      if (uploader_ && uploader_->status().active) to += " and " + uploader_->where();
      log::note(std::string("analytics: started, application key ") +
                (isHexKey(appKey) ? "set" : "missing or not 32 hex characters") + ", session " +
                session_ + ", events to " + to);
    }
    reportFailure();
  }

  void send(const std::string& name) override { send(name, {}); }
  void send(const std::string& name, const AnalyticsProps& props) override {
    try {
      reportFailure();
      record_.send(name, props);
      long seq = record_.sent;
      nlohmann::ordered_json line;
      line["name"] = name;
      auto& p = line["properties"] = nlohmann::ordered_json::object();
      for (auto& [k, v] : props.items) {
        if (auto* i = std::get_if<int>(&v))
          p[k] = *i;
        else
          p[k] = std::get<std::string>(v);
      }
      line["seq"] = seq;
      auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::system_clock::now().time_since_epoch());
      line["time"] = static_cast<double>(now.count()) / 1000.0;
      line["session"] = session_;
      line["install"] = install_;
      // Text from the game may be malformed UTF-8: replace rather than throw.
      std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      bool full = false;
      {
        std::lock_guard<std::mutex> l(m_);
        if (queue_.size() >= limit_) {
          full = true;
        } else {
          queue_.push_back(std::move(text));
          ++queued_;
        }
      }
      if (full) {
        if (!warnedFull_) log::line("analytics: queue full, dropping events (" + file_ + ")");
        warnedFull_ = true;
        return;
      }
      if (kWriterThread)
        wake_.notify_one();
      else
        drain();
    } catch (const std::exception& e) {
      // Sending must never fail a game step.
      if (!warnedSend_) log::line(std::string("analytics: cannot send ") + name + ": " + e.what());
      warnedSend_ = true;
    }
  }

  const RecordingAnalytics& record() const override { return record_; }
  const std::string& session() const override { return session_; }
  void setInstall(const std::string& install) override { install_ = install; }
  std::string install() const override { return install_; }
  UploadStatus upload() const override { return uploader_ ? uploader_->status() : UploadStatus{}; }
  bool waitUploaded(double seconds) override {
    flush();
    bool done = !uploader_ || uploader_->waitDelivered(seconds);
    reportFailure();
    return done;
  }

  void flush() override {
    if (!kWriterThread) drain();
    {
      std::unique_lock<std::mutex> l(m_);
      long target = queued_;
      done_.wait(l, [&] { return handled_ >= target; });
    }
    reportFailure();
  }

 private:
  void run() {
    std::unique_lock<std::mutex> l(m_);
    for (;;) {
      wake_.wait(l, [&] { return stop_ || !queue_.empty(); });
      if (queue_.empty() && stop_) break;
      std::deque<std::string> batch;
      batch.swap(queue_);
      l.unlock();
      // The outbox first: whatever reached the file is then also on its way to the collector.
      if (uploader_) uploader_->store(batch);
      std::string error = write(batch);
      l.lock();
      if (!error.empty() && failure_.empty() && !failureReported_) failure_ = error;
      handled_ += static_cast<long>(batch.size());
      done_.notify_all();
    }
    if (out_) std::fclose(out_);
    out_ = nullptr;
  }

  // Without a writer thread: the queue written on the game thread.
  void drain() {
    std::deque<std::string> batch;
    {
      std::lock_guard<std::mutex> l(m_);
      batch.swap(queue_);
    }
    if (batch.empty()) return;
    if (uploader_) uploader_->store(batch);
    std::string error = write(batch);
    std::lock_guard<std::mutex> l(m_);
    if (!error.empty() && failure_.empty() && !failureReported_) failure_ = error;
    handled_ += static_cast<long>(batch.size());
  }

  // Writer thread only (or drain()). Returns an error text, empty on success.
  std::string write(const std::deque<std::string>& batch) {
    if (!out_) {
      std::error_code ec;
      auto parent = std::filesystem::path(file_).parent_path();
      if (!parent.empty()) std::filesystem::create_directories(parent, ec);
      out_ = std::fopen(file_.c_str(), "ae");
      if (!out_) return std::string("cannot open ") + file_ + ": " + std::strerror(errno);
    }
    for (auto& line : batch) {
      if (std::fputs(line.c_str(), out_) < 0 || std::fputc('\n', out_) == EOF) break;
    }
    if (std::fflush(out_) != 0 || std::ferror(out_)) {
      std::string e = std::string("cannot write ") + file_ + ": " + std::strerror(errno);
      // Try afresh with the next batch (the disk may come back).
      std::fclose(out_);
      out_ = nullptr;
      return e;
    }
    return "";
  }

  // Game thread: one line for the first disk failure, never more; and what the uploader has to
  // say.
  void reportFailure() {
    if (uploader_)
      for (auto& n : uploader_->takeNotes()) log::line(n);
    std::string msg;
    {
      std::lock_guard<std::mutex> l(m_);
      if (failure_.empty() || failureReported_) return;
      msg.swap(failure_);
      failureReported_ = true;
    }
    log::line("analytics: " + msg + "; events are dropped");
  }

  const std::string file_;
  const size_t limit_;
  const std::string session_;
  std::string install_;  // game thread
  RecordingAnalytics record_;
  bool warnedFull_ = false, warnedSend_ = false;

  std::mutex m_;
  std::condition_variable wake_, done_;
  std::deque<std::string> queue_;
  long queued_ = 0, handled_ = 0;
  bool stop_ = false;
  std::string failure_;
  bool failureReported_ = false;
  FILE* out_ = nullptr;  // writer thread only
  std::unique_ptr<EventUploader> uploader_;
  std::thread writer_;
};

}  // namespace

std::unique_ptr<JsonlAnalytics> openJsonlAnalytics(const std::string& file, size_t queueLimit,
                                                   const UploadOptions& upload,
                                                   const std::string& install) {
  return std::make_unique<JsonlAnalyticsImpl>(file, queueLimit, upload, install);
}

}  // namespace salvo
