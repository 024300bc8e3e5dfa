// The analytics outbox (SQLite) and its sender thread (libcurl): the module "salvo-upload" on
// the desktop, loaded only when an upload url is set (platform/analytics/upload_loader.cpp).
//
// The outbox is written by the events' writer thread and read by the sender; both share one
// connection behind a mutex, opened by whichever needs it first (never the game thread). WAL
// with synchronous=NORMAL: a committed batch survives the process being killed. The sender
// posts the oldest events as gzip NDJSON and deletes them only after a 2xx, so a crash or a
// lost answer sends them again; the collector drops repeats by (install, session, seq).
//
// Another process may hold the outbox locked (a second copy of the game on the same data).
// SQLite then waits only kBusyMs; events that cannot go in wait in memory, within the outbox's
// bound, and the sender tries again until the lock goes.
//
// The sender uses the multi interface so a quit can cut a stuck request short at its deadline
// instead of waiting out libcurl's own timeouts.
#include "platform/analytics/uploader.h"

#include <curl/curl.h>
#include <sqlite3.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

#include "platform/core/module.h"
#include "platform/prefs/sqlite_stmt.h"

namespace salvo {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kBusyMs = 50;

// Returns an empty string on every failure, which post() reports as a retry, so a batch that
// cannot be compressed stays in the outbox.
std::string gzip(const std::string& in) {
  z_stream z{};
  // 15 window bits + 16: a gzip header rather than zlib's.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return {};
  // Room for the worst case lets a single deflate call with Z_FINISH take the whole input, so no
  // loop has to grow the output.
  std::string out(deflateBound(&z, in.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return rc == Z_STREAM_END ? out : std::string();
}

// scheme://host[:port]/path: no user info, query or fragment, so log lines carry nothing that
// may be secret. Empty when the url is not http or https.
std::string safeWhere(const std::string& url) {
  CURLU* u = curl_url();
  std::string out;
  // Without flags libcurl adds no scheme of its own, so an address that lacks one fails here and
  // the result stays empty.
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char *scheme = nullptr, *host = nullptr, *port = nullptr, *path = nullptr;
    curl_url_get(u, CURLUPART_SCHEME, &scheme, 0);
    curl_url_get(u, CURLUPART_HOST, &host, 0);
    // Stays null unless the url spells out a port, so a default port does not show up in the
    // result.
    curl_url_get(u, CURLUPART_PORT, &port, 0);
    curl_url_get(u, CURLUPART_PATH, &path, 0);
    std::string s = scheme ? scheme : "";
    if ((s == "http" || s == "https") && host && *host) {
      out = s + "://" + host;
      if (port) out += std::string(":") + port;
      out += path ? path : "/";
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_free(path);
  }
  curl_url_cleanup(u);
  return out;
}

// Printable ASCII only, so the key can never break out of its header line.
bool headerSafe(const std::string& s) {
  // Space, CR and LF fail the lower bound. Bytes from 0x80 up fail one of the two tests whether
  // char is signed or not. An empty key is refused too.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

using sql::exec;
using sql::Stmt;

// Gives 0 when the query fails or finds no row, so callers cannot tell that from a real zero.
long long queryInt(sqlite3* db, const char* sql) {
  Stmt s(db, sql);
  return s.step() == SQLITE_ROW ? sqlite3_column_int64(s.get(), 0) : 0;
}

struct Batch {
  long long first = 0, last = 0;  // outbox ids
  std::vector<std::string> events;
  bool unavailable = false;  // the outbox is locked, or events wait to go into it
};

enum class Outcome { kDelivered, kRetry, kUnauthorized, kRefused, kQuit };

enum class Open { kOpen, kLocked, kFailed };

bool isLock(int code) {
  return (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED;
}

class Uploader : public EventUploader {
 public:
  explicit Uploader(UploadOptions o) : o_(std::move(o)) {
    where_ = safeWhere(o_.url);
    if (where_.empty()) {
      note(
          "analytics: the setting analytics_url is not an http or https address; events are "
          "not uploaded");
      return;
    }
    if (o_.batchLimit < 1) o_.batchLimit = 1;
    if (o_.outboxLimit < 1) o_.outboxLimit = 1;
    static std::once_flag curlInit;
    std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    multi_ = curl_multi_init();
    if (!multi_) {
      note("analytics: no HTTP client; events are not uploaded");
      return;
    }
    active_ = true;
    sender_ = std::thread([this] { run(); });
  }

  // close() joins the sender first, since that thread uses both the multi handle and the
  // connection until it ends.
  ~Uploader() override {
    close();
    if (multi_) curl_multi_cleanup(multi_);
    if (db_) sqlite3_close(db_);
  }

  void close() override {
    {
      std::lock_guard<std::mutex> l(m_);
      if (stopping_) return;
      stopping_ = true;
      quitBy_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(o_.quitWait));
    }
    wake_.notify_all();
    if (multi_) curl_multi_wakeup(multi_);
    if (sender_.joinable()) sender_.join();
    // The last events may still be waiting for a lock: one more try, then say where they are.
    std::lock_guard<std::mutex> db(dbm_);
    if (active_) flushHeld();
    std::lock_guard<std::mutex> l(m_);
    if (!held_.empty())
      note("analytics: " + std::to_string(held_.size()) + " events could not go into the outbox " +
           o_.outboxFile + " (held by another process); they are in the events file only");
  }

  void setKey(const std::string& key) override {
    {
      std::lock_guard<std::mutex> l(m_);
      if (key == key_) return;
      // A key that fails the test leaves the former one in use.
      if (!headerSafe(key)) {
        if (!keyWarned_) note("analytics: the application key cannot be sent; upload waits");
        keyWarned_ = true;
        return;
      }
      key_ = key;
    }
    wake_.notify_all();
  }

  void store(const std::deque<std::string>& events) override {
    if (!active_ || events.empty()) return;
    std::lock_guard<std::mutex> db(dbm_);
    {
      std::lock_guard<std::mutex> l(m_);
      for (auto& e : events) held_.push_back(e);
      // Past the outbox's bound the oldest go, as they would from the outbox itself.
      while (static_cast<long>(held_.size()) > o_.outboxLimit) {
        held_.pop_front();
        ++heldDropped_;
        ++droppedTotal_;
      }
      ++stored_;  // the sender looks again, whether or not they get into the outbox now
    }
    wake_.notify_all();
    flushHeld();
  }

  UploadStatus status() const override {
    UploadStatus s;
    s.active = active_;
    {
      std::lock_guard<std::mutex> l(m_);
      s.pending = pending_ + static_cast<long>(held_.size());
    }
    s.dropped = droppedTotal_;
    s.delivered = delivered_;
    s.refused = refused_;
    s.requests = requests_;
    return s;
  }

  std::vector<std::string> takeNotes() override {
    std::lock_guard<std::mutex> l(m_);
    return std::exchange(notes_, {});
  }

  bool waitDelivered(double seconds) override {
    auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(seconds));
    std::unique_lock<std::mutex> l(m_);
    return done_.wait_until(
        l, until, [&] { return !active_ || (opened_ && pending_ == 0 && held_.empty()); });
  }

  const std::string& where() const override { return where_; }

 private:
  // Caller holds m_, or the sender is not started yet.
  void note(std::string line) {
    // Lines past 64 are lost until takeNotes() empties the list, which bounds memory when nobody
    // collects them.
    if (notes_.size() < 64) notes_.push_back(std::move(line));
  }

  // Caller holds dbm_. Opens the outbox when it is not open yet; kLocked when another process
  // holds it (tried again later), kFailed for good (uploads stop, with a note).
  Open ensureOpen() {
    if (db_) return Open::kOpen;
    if (!active_) return Open::kFailed;
    std::string why;
    int code = SQLITE_OK;
    for (int tries = 0; tries < 2; ++tries) {
      std::error_code ec;
      auto parent = fs::path(o_.outboxFile).parent_path();
      if (!parent.empty()) fs::create_directories(parent, ec);
      if (sqlite3_open_v2(o_.outboxFile.c_str(), &db_,
                          SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                          nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db_, kBusyMs);
        if (exec(db_, "PRAGMA journal_mode=WAL") && exec(db_, "PRAGMA synchronous=NORMAL") &&
            exec(db_,
                 "CREATE TABLE IF NOT EXISTS outbox(id INTEGER PRIMARY KEY AUTOINCREMENT, "
                 "event TEXT NOT NULL);"
                 "CREATE TABLE IF NOT EXISTS counters(name TEXT PRIMARY KEY, value INTEGER "
                 "NOT NULL);"
                 "INSERT OR IGNORE INTO counters VALUES ('dropped', 0);")) {
          long long pending = queryInt(db_, "SELECT count(*) FROM outbox");
          long long dropped = queryInt(db_, "SELECT value FROM counters WHERE name = 'dropped'");
          std::lock_guard<std::mutex> l(m_);
          pending_ = pending;
          droppedTotal_ += dropped;
          opened_ = true;
          if (lockWarned_) note("analytics: the outbox " + o_.outboxFile + " is free again");
          lockWarned_ = false;
          return Open::kOpen;
        }
      }
      why = db_ ? sqlite3_errmsg(db_) : "out of memory";
      code = db_ ? sqlite3_extended_errcode(db_) : SQLITE_NOMEM;
      sqlite3_close(db_);
      db_ = nullptr;
      if (isLock(code)) {
        std::lock_guard<std::mutex> l(m_);
        if (!lockWarned_)
          note("analytics: the outbox " + o_.outboxFile +
               " is held by another process; events wait until it is free");
        lockWarned_ = true;
        return Open::kLocked;
      }
      // Only a file that is not an outbox is moved aside (kept, never deleted); a locked or
      // unreadable one is left alone.
      if (tries > 0 || ((code & 0xff) != SQLITE_NOTADB && (code & 0xff) != SQLITE_CORRUPT)) break;
      std::string aside = o_.outboxFile + ".damaged-" + std::to_string(std::time(nullptr));
      fs::rename(o_.outboxFile, aside, ec);
      if (ec) break;
      std::lock_guard<std::mutex> l(m_);
      note("analytics: " + o_.outboxFile + " was not an outbox (" + why + "); moved aside to " +
           aside);
    }
    std::lock_guard<std::mutex> l(m_);
    note("analytics: cannot open the outbox " + o_.outboxFile + " (" + why +
         "); events are not uploaded");
    active_ = false;
    held_.clear();
    done_.notify_all();
    return Open::kFailed;
  }

  // Caller holds dbm_. Moves the events waiting in memory into the outbox in one transaction;
  // on a lock they stay for the next try. True when none are left waiting.
  bool flushHeld() {
    std::deque<std::string> events;
    long long heldDropped = 0;
    {
      std::lock_guard<std::mutex> l(m_);
      if (held_.empty()) return true;
    }
    if (ensureOpen() != Open::kOpen) return false;
    {
      std::lock_guard<std::mutex> l(m_);
      events.swap(held_);
      heldDropped = std::exchange(heldDropped_, 0);
    }
    long long dropped = 0, pending = 0;
    bool ok = exec(db_, "BEGIN IMMEDIATE");
    if (ok) {
      Stmt ins(db_, "INSERT INTO outbox(event) VALUES (?)");
      ok = ins.ok();
      for (size_t i = 0; ok && i < events.size(); ++i) {
        sqlite3_bind_text(ins.get(), 1, events[i].data(), static_cast<int>(events[i].size()),
                          SQLITE_STATIC);
        ok = ins.step() == SQLITE_DONE;
        ins.reset();
      }
      long long count = ok ? queryInt(db_, "SELECT count(*) FROM outbox") : 0;
      if (ok && count > o_.outboxLimit) {
        dropped = count - o_.outboxLimit;
        Stmt del(db_, "DELETE FROM outbox WHERE id IN (SELECT id FROM outbox ORDER BY id LIMIT ?)");
        sqlite3_bind_int64(del.get(), 1, dropped);
        ok = del.step() == SQLITE_DONE;
        count = o_.outboxLimit;
      }
      if (ok && dropped + heldDropped > 0) {
        Stmt add(db_, "UPDATE counters SET value = value + ? WHERE name = 'dropped'");
        sqlite3_bind_int64(add.get(), 1, dropped + heldDropped);
        ok = add.step() == SQLITE_DONE;
      }
      ok = ok && exec(db_, "COMMIT");
      if (!ok) exec(db_, "ROLLBACK");
      pending = count;
    }
    int code = sqlite3_extended_errcode(db_);
    std::string error = ok ? "" : sqlite3_errmsg(db_);
    // Still under dbm_, so the count cannot be overtaken by the sender's.
    std::lock_guard<std::mutex> l(m_);
    if (!ok) {
      // Back in front of anything stored meanwhile, in order.
      for (auto it = events.rbegin(); it != events.rend(); ++it) held_.push_front(std::move(*it));
      heldDropped_ += heldDropped;
      if (isLock(code)) {
        if (!lockWarned_)
          note("analytics: the outbox " + o_.outboxFile +
               " is held by another process; events wait until it is free");
        lockWarned_ = true;
      } else {
        if (!storeWarned_)
          note("analytics: cannot write the outbox " + o_.outboxFile + " (" + error +
               "); events wait in memory until it works again");
        storeWarned_ = true;
      }
      return false;
    }
    if (lockWarned_) note("analytics: the outbox " + o_.outboxFile + " is free again");
    lockWarned_ = false;
    pending_ = pending;
    droppedTotal_ += dropped;
    if ((dropped || heldDropped) && !fullWarned_)
      note("analytics: outbox full (" + std::to_string(o_.outboxLimit) +
           " events); dropping the oldest");
    fullWarned_ = fullWarned_ || dropped || heldDropped;
    ++stored_;
    wake_.notify_all();
    return true;
  }

  Batch peek() {
    Batch b;
    std::lock_guard<std::mutex> db(dbm_);
    // Events held back by a lock go first, so the outbox keeps their order.
    if (!flushHeld() || ensureOpen() != Open::kOpen) {
      b.unavailable = true;
      return b;
    }
    Stmt s(db_, "SELECT id, event FROM outbox ORDER BY id LIMIT ?");
    sqlite3_bind_int(s.get(), 1, o_.batchLimit);
    while (s.step() == SQLITE_ROW) {
      long long id = sqlite3_column_int64(s.get(), 0);
      if (b.events.empty()) b.first = id;
      b.last = id;
      auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 1));
      b.events.emplace_back(text ? text : "");
    }
    return b;
  }

  // Caller holds dbm_. Returns the events left, or -1 when the outbox is locked (the batch is
  // sent again later, and the collector drops the repeats).
  long long remove(const Batch& b) {
    Stmt del(db_, "DELETE FROM outbox WHERE id BETWEEN ? AND ?");
    sqlite3_bind_int64(del.get(), 1, b.first);
    sqlite3_bind_int64(del.get(), 2, b.last);
    if (del.step() != SQLITE_DONE) return -1;
    return queryInt(db_, "SELECT count(*) FROM outbox");
  }

  // Claiming every byte tells libcurl the answer was consumed; a smaller number would abort the
  // transfer.
  static size_t discard(char*, size_t size, size_t n, void*) { return size * n; }

  // One POST. Sets `retryAfter` (seconds) when the answer says so, `why` for a failure.
  Outcome post(const Batch& b, const std::string& key, long& retryAfter, std::string& why) {
    std::string body;
    for (auto& e : b.events) body += e + "\n";
    body = gzip(body);
    if (body.empty()) {
      why = "cannot compress";
      return Outcome::kRetry;
    }
    CURL* h = curl_easy_init();
    if (!h) {
      why = "no HTTP handle";
      return Outcome::kRetry;
    }
    std::string keyHeader = std::string(kAnalyticsKeyHeader) + ": " + key;
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: application/x-ndjson");
    headers = curl_slist_append(headers, "Content-Encoding: gzip");
    headers = curl_slist_append(headers, keyHeader.c_str());
    headers = curl_slist_append(headers, "Expect:");
    char error[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(h, CURLOPT_URL, o_.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "salvo");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o_.connectTimeout * 1000));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(o_.requestTimeout * 1000));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Uploader::discard);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    if (!o_.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, o_.caFile.c_str());

    curl_multi_add_handle(multi_, h);
    bool quit = false;
    CURLcode rc = CURLE_OK;
    for (;;) {
      int running = 0;
      curl_multi_perform(multi_, &running);
      int left = 0;
      bool finished = false;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left))
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == h)
          rc = msg->data.result, finished = true;
      if (finished || !running) break;
      {
        std::lock_guard<std::mutex> l(m_);
        if (stopping_ && Clock::now() >= quitBy_) {
          quit = true;
          break;
        }
      }
      curl_multi_poll(multi_, nullptr, 0, 100, nullptr);
    }
    long status = 0;
    curl_off_t after = -1;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(h, CURLINFO_RETRY_AFTER, &after);
    curl_multi_remove_handle(multi_, h);
    curl_easy_cleanup(h);
    curl_slist_free_all(headers);

    if (quit) return Outcome::kQuit;
    if (rc != CURLE_OK) {
      why = *error ? error : curl_easy_strerror(rc);
      return Outcome::kRetry;
    }
    if (status >= 200 && status < 300) return Outcome::kDelivered;
    why = "HTTP " + std::to_string(status);
    if (status == 408 || status == 429 || status == 401 || status >= 500 || status < 400) {
      if (after > 0) retryAfter = static_cast<long>(std::min<curl_off_t>(after, 3600));
      // A key rotated on the collector's side before the game's: keep the events and pause.
      return status == 401 ? Outcome::kUnauthorized : Outcome::kRetry;
    }
    return Outcome::kRefused;
  }

  // Equal jitter: half the doubled delay fixed, half random, so many devices that failed
  // together do not come back together.
  double backoff(int failures) {
    // With the default 1 and 300 seconds, the first failure waits 0.5 to 1 s, the fourth 4 to 8 s,
    // and from the tenth on 150 to 300 s. The loop stops doubling at the maximum, so a long outage
    // cannot overflow it.
    double cap = o_.firstRetry;
    for (int i = 1; i < failures && cap < o_.maxRetry; ++i) cap *= 2;
    cap = std::min(cap, o_.maxRetry);
    std::uniform_real_distribution<double> half(0, cap / 2);
    return cap / 2 + half(rng_);
  }

  static Clock::duration seconds(double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
  }

  void run() {
    {
      // Opened here rather than by the game thread; the counts of earlier runs with it.
      std::lock_guard<std::mutex> db(dbm_);
      ensureOpen();
    }
    int failures = 0, lockedTries = 0;
    bool lingering = false;
    Clock::time_point retryAt{}, lingerUntil{};
    std::unique_lock<std::mutex> l(m_);
    for (;;) {
      if (stopping_ && (failures > 0 || Clock::now() >= quitBy_)) break;
      if (key_.empty()) {
        if (stopping_) break;
        wake_.wait(l);
        continue;
      }
      if (Clock::now() < retryAt) {
        wake_.wait_until(l, retryAt, [&] { return stopping_; });
        continue;
      }
      long seen = stored_;
      std::string key = key_;
      l.unlock();
      Batch b = peek();
      l.lock();
      if (b.unavailable) {
        if (!active_) {
          done_.notify_all();
          break;
        }
        // Locked by another process: look again now and then, and whenever events come.
        ++lockedTries;
        double wait = std::min(0.1 * lockedTries, 2.0);
        wake_.wait_until(l, Clock::now() + seconds(wait),
                         [&] { return stopping_ || stored_ != seen; });
        if (stopping_) break;
        continue;
      }
      lockedTries = 0;
      if (b.events.empty()) {
        done_.notify_all();
        if (stopping_) break;
        wake_.wait(l, [&] { return stopping_ || stored_ != seen; });
        continue;
      }
      // A short wait for more events makes fewer, fuller requests (the radio wakes less);
      // the events are safe in the outbox meanwhile.
      if (static_cast<int>(b.events.size()) < o_.batchLimit && !stopping_ && o_.linger > 0) {
        if (!lingering) lingerUntil = Clock::now() + seconds(o_.linger);
        lingering = true;
        if (Clock::now() < lingerUntil) {
          wake_.wait_until(l, lingerUntil, [&] { return stopping_ || stored_ != seen; });
          continue;
        }
      }
      lingering = false;
      ++requests_;
      l.unlock();
      long retryAfter = 0;
      std::string why;
      Outcome out = post(b, key, retryAfter, why);
      // The count, the notes and the wake-up together, so a waiter never sees an empty outbox
      // before the note about its last batch.
      std::unique_lock<std::mutex> db(dbm_, std::defer_lock);
      long long left = 0;
      if (out == Outcome::kDelivered || out == Outcome::kRefused) {
        db.lock();
        left = remove(b);
      }
      l.lock();
      if (db.owns_lock() && left >= 0) pending_ = left;
      long n = static_cast<long>(b.events.size());
      switch (out) {
        case Outcome::kDelivered:
          delivered_ += n;
          if (failures > 0) note("analytics: uploads to " + where_ + " work again");
          failures = 0;
          break;
        case Outcome::kRefused:
          refused_ += n;
          note("analytics: " + where_ + " refused " + std::to_string(n) + " events (" + why +
               "); they are dropped");
          break;
        case Outcome::kUnauthorized:
        case Outcome::kRetry: {
          if (failures == 0 && out == Outcome::kUnauthorized)
            note("analytics: " + where_ + " does not take the application key (" + why +
                 "); the events are kept and uploads pause, retrying (the key may be changing)");
          else if (failures == 0)
            note("analytics: uploads to " + where_ + " failing (" + why + "); retrying");
          ++failures;
          double wait = retryAfter > 0 ? static_cast<double>(retryAfter) : backoff(failures);
          retryAt = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(wait));
          break;
        }
        case Outcome::kQuit:
          return;
      }
      done_.notify_all();
      if (db.owns_lock()) db.unlock();
    }
  }

  UploadOptions o_;
  std::string where_;
  std::atomic<bool> active_{false};

  std::mutex dbm_;  // the connection; taken before m_ when both are held
  sqlite3* db_ = nullptr;

  mutable std::mutex m_;
  std::condition_variable wake_, done_;
  std::string key_;
  bool stopping_ = false, keyWarned_ = false, storeWarned_ = false, fullWarned_ = false;
  bool lockWarned_ = false, opened_ = false;
  std::deque<std::string> held_;  // events waiting for the outbox (a lock); within its bound
  long long heldDropped_ = 0;     // dropped from held_, not yet added to the stored counter
  Clock::time_point quitBy_{};
  long stored_ = 0;
  std::atomic<long> pending_{0}, droppedTotal_{0}, delivered_{0}, refused_{0}, requests_{0};
  std::vector<std::string> notes_;

  // Used by the sender alone while it runs, except for curl_multi_wakeup, which libcurl allows
  // from another thread.
  CURLM* multi_ = nullptr;
  std::mt19937 rng_{std::random_device{}()};
  std::thread sender_;
};

}  // namespace

std::unique_ptr<EventUploader> openCurlUploader(const UploadOptions& options) {
  return std::make_unique<Uploader>(options);
}

}  // namespace salvo

SALVO_MODULE_STAMP

SALVO_MODULE_ENTRY salvo::OpenUploaderFn salvo_upload_module() {
  return &salvo::openCurlUploader;
}
