// The preferences store on SQLite.
//
// WAL with synchronous=NORMAL: a commit survives the app being killed (the WAL is replayed on
// the next open); only a power loss may drop the last commits, never corrupt the file. Every
// save is one transaction, so a reader sees the old or the new values, never a mix.
//
// The file carries an application id and a schema version; anything else found under our
// file name is moved aside, not overwritten, so nothing of it is lost.
#include <sqlite3.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>
#include <vector>

#include "platform/core/log.h"
#include "platform/prefs/prefs.h"
#include "platform/prefs/sqlite_stmt.h"

namespace salvo {
namespace {

namespace fs = std::filesystem;

constexpr int kApplicationId = 0x53564C50;  // "SVLP"
constexpr int kSchemaVersion = 1;
constexpr const char* kFileName = "prefs.db";

using sql::exec;
using sql::Stmt;

// The first column of the first row of a pragma, as an integer; false on an error.
bool pragmaInt(sqlite3* db, const char* sql, long long& out, std::string& error) {
  Stmt s(db, sql);
  int rc = s.step();
  if (rc == SQLITE_ROW) {
    out = sqlite3_column_int64(s.get(), 0);
    return true;
  }
  error = sqlite3_errmsg(db);
  return false;
}

std::string timestamp() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

class SqlitePrefs : public PrefsStore {
 public:
  explicit SqlitePrefs(std::string dataDir) : dir_(std::move(dataDir)) {
    std::error_code ec;
    fs::create_directories(dir_, ec);
    path_ = (fs::path(dir_) / kFileName).string();
    std::string reason;
    if (open(reason)) return;
    close();
    if (!damaged_) {
      // Unusable for now (permissions, a read-only disk, a lock), not proven bad: leave the
      // file alone, read what can be read and keep working from memory so the game goes on.
      if (openReadOnly())
        log::line("prefs: " + path_ + " can be read but not written (" + reason +
                  "); stored values are used, nothing is saved this run");
      else
        log::line("prefs: cannot open " + path_ + " (" + reason +
                  "); running on defaults, nothing is saved this run");
      return;
    }
    damaged_ = false;
    std::string moved = moveAside();
    std::string err2;
    bool reopened = open(err2);
    log::line("prefs: " + path_ + " is not a usable preferences database (" + reason + "); " +
              (moved.empty() ? std::string("could not move it aside") : "moved aside to " + moved) +
              (reopened ? ", starting from defaults"
                        : "; settings will not be kept this run (" + err2 + ")"));
    if (!reopened) close();
  }
  ~SqlitePrefs() override { close(); }

  int getInt(const std::string& key, int fallback) override {
    if (auto it = pending_.find(key); it != pending_.end()) return it->second;
    if (auto it = stored_.find(key); it != stored_.end()) return it->second;
    return fallback;
  }
  bool hasKey(const std::string& key) override { return pending_.count(key) || stored_.count(key); }
  void setInt(const std::string& key, int value) override { pending_[key] = value; }

  bool save() override {
    if (pending_.empty()) return true;
    if (!db_) {
      // Said once at open; the values stay in memory for this run.
      return false;
    }
    std::string err;
    if (!exec(db_, "BEGIN IMMEDIATE", &err)) return fail("cannot save: " + err);
    Stmt put(db_,
             "INSERT INTO prefs(key, value) VALUES(?1, ?2) "
             "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    if (!put.ok()) return rollback("cannot save: " + std::string(sqlite3_errmsg(db_)));
    for (auto& [k, v] : pending_) {
      sqlite3_bind_text(put.get(), 1, k.data(), static_cast<int>(k.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(put.get(), 2, v);
      if (put.step() != SQLITE_DONE)
        return rollback("cannot save \"" + k + "\": " + sqlite3_errmsg(db_));
      put.reset();
    }
    if (!exec(db_, "COMMIT", &err)) return rollback("cannot save: " + err);
    for (auto& [k, v] : pending_) stored_[k] = v;
    pending_.clear();
    lastError_.clear();
    return true;
  }

  void deleteAll() override {
    pending_.clear();
    stored_.clear();
    if (!db_) return;
    std::string err;
    // Rare and meant to stick: checkpoint so the wipe is in the main file, synced.
    if (!exec(db_, "DELETE FROM prefs", &err) ||
        !exec(db_, "PRAGMA wal_checkpoint(TRUNCATE)", &err))
      log::line("prefs: cannot delete all keys in " + path_ + ": " + err);
  }

  std::map<std::string, int> all() override {
    auto out = stored_;
    for (auto& [k, v] : pending_) out[k] = v;
    return out;
  }

 private:
  // Opens and checks the file; on false `reason` says why, and damaged_ tells whether the
  // file itself is at fault (foreign, damaged) rather than the moment.
  bool open(std::string& reason) {
    // Not even an SQLite file: leave it (and any WAL beside it) untouched by SQLite, which
    // would reset the companions while probing.
    if (!looksLikeSqlite(reason)) return false;
    int rc =
        sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
      reason = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      close();
      return false;
    }
    sqlite3_busy_timeout(db_, 2000);
    if (!check(reason)) return false;
    std::string err;
    long long dummy = 0;
    Stmt mode(db_, "PRAGMA journal_mode=WAL");
    const unsigned char* m =
        mode.step() == SQLITE_ROW ? sqlite3_column_text(mode.get(), 0) : nullptr;
    if (!m || std::string(reinterpret_cast<const char*>(m)) != "wal") {
      reason = "cannot switch to WAL mode: " + std::string(sqlite3_errmsg(db_));
      return false;
    }
    if (!exec(db_, "PRAGMA synchronous=NORMAL", &err) ||
        !pragmaInt(db_, "PRAGMA synchronous", dummy, err) || dummy != 1) {
      reason = "cannot set synchronous=NORMAL: " + err;
      return false;
    }
    return load(reason);
  }

  // False with damaged_ set for a file that is not SQLite; false without it for one that
  // cannot be read at all (its content is unknown, so it is not at fault).
  bool looksLikeSqlite(std::string& reason) {
    std::error_code ec;
    auto size = fs::file_size(path_, ec);
    if (ec || size == 0) return true;  // absent or empty: a fresh store
    std::ifstream in(path_, std::ios::binary);
    if (!in) {
      reason = std::string("cannot read: ") + std::strerror(errno);
      return false;
    }
    char header[16] = {};
    in.read(header, sizeof header);
    if (in.gcount() == sizeof header && std::memcmp(header, "SQLite format 3", 16) == 0)
      return true;
    reason = "file is not a database";
    damaged_ = true;
    return false;
  }

  // Reads the stored values through a read-only connection, then lets it go: saves then
  // fail quietly (said once by the caller). Without write access SQLite may not be able to
  // set up the WAL index; an immutable open still reads the file (a clean exit leaves no WAL).
  bool openReadOnly() {
    std::string uri = "file:";
    for (unsigned char ch : path_) {
      if (std::isalnum(ch) || std::strchr("/._-~", ch)) {
        uri += static_cast<char>(ch);
      } else {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", ch);
        uri += hex;
      }
    }
    for (const char* query : {"?mode=ro", "?immutable=1"}) {
      close();
      stored_.clear();
      std::string why;
      if (sqlite3_open_v2((uri + query).c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                          nullptr) != SQLITE_OK)
        continue;
      long long appId = 0, version = 0;
      if (pragmaInt(db_, "PRAGMA application_id", appId, why) &&
          pragmaInt(db_, "PRAGMA user_version", version, why) && appId == kApplicationId &&
          version == kSchemaVersion && load(why)) {
        close();
        return true;
      }
    }
    close();
    stored_.clear();
    return false;
  }

  // Ours, empty (fresh), or foreign/damaged.
  bool check(std::string& reason) {
    long long appId = 0, version = 0, objects = 0;
    std::string err;
    if (!pragmaInt(db_, "PRAGMA application_id", appId, err) ||
        !pragmaInt(db_, "PRAGMA user_version", version, err) ||
        !pragmaInt(db_, "SELECT count(*) FROM sqlite_schema", objects, err)) {
      reason = err;
      damaged_ = corrupt();
      return false;
    }
    if (appId == 0 && version == 0 && objects == 0) return create(reason);
    // From here on every refusal is about the file's content.
    damaged_ = true;
    if (appId != kApplicationId) {
      reason = "not a preferences file (application id " + std::to_string(appId) + ")";
      return false;
    }
    if (version != kSchemaVersion) {
      reason = "unknown schema version " + std::to_string(version);
      return false;
    }
    {
      Stmt q(db_, "PRAGMA quick_check");
      int rc = q.step();
      const char* r = rc == SQLITE_ROW
                          ? reinterpret_cast<const char*>(sqlite3_column_text(q.get(), 0))
                          : nullptr;
      if (!r || std::string(r) != "ok") {
        reason = "integrity check failed: " + std::string(r ? r : sqlite3_errmsg(db_));
        damaged_ = r || corrupt();
        return false;
      }
    }
    // Columns must be exactly (key TEXT primary key, value INTEGER).
    Stmt cols(db_, "SELECT name, type, pk FROM pragma_table_info('prefs') ORDER BY cid");
    std::vector<std::string> seen;
    while (cols.step() == SQLITE_ROW) {
      auto text = [&](int i) {
        auto* t = sqlite3_column_text(cols.get(), i);
        return std::string(t ? reinterpret_cast<const char*>(t) : "");
      };
      seen.push_back(text(0) + " " + text(1) + (sqlite3_column_int(cols.get(), 2) ? " pk" : ""));
    }
    if (seen != std::vector<std::string>{"key TEXT pk", "value INTEGER"}) {
      reason = seen.empty() ? "table prefs is missing" : "table prefs has a different layout";
      return false;
    }
    damaged_ = false;
    return true;
  }

  bool create(std::string& reason) {
    std::string err;
    // The markers go in the same transaction as the table: a half-made file cannot exist.
    std::string sql =
        "BEGIN IMMEDIATE;"
        "CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL);"
        "PRAGMA application_id=" +
        std::to_string(kApplicationId) + ";PRAGMA user_version=" + std::to_string(kSchemaVersion) +
        ";COMMIT;";
    if (!exec(db_, sql.c_str(), &err)) {
      exec(db_, "ROLLBACK");
      reason = "cannot create the table: " + err;
      return false;
    }
    return true;
  }

  bool load(std::string& reason) {
    Stmt q(db_, "SELECT key, value FROM prefs");
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
      auto* k = reinterpret_cast<const char*>(sqlite3_column_text(q.get(), 0));
      std::string key = k ? k : "";
      sqlite3_int64 v = sqlite3_column_int64(q.get(), 1);
      if (sqlite3_column_type(q.get(), 1) != SQLITE_INTEGER ||
          v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
        // Left in the file; the reader gets its default until the game writes the key.
        log::line("prefs: " + path_ + ": value of \"" + key +
                  "\" is not a 32-bit integer; using the default");
        continue;
      }
      stored_[key] = static_cast<int>(v);
    }
    if (rc != SQLITE_DONE) {
      reason = "cannot read: " + std::string(sqlite3_errmsg(db_));
      damaged_ = corrupt();
      stored_.clear();
      return false;
    }
    return true;
  }

  bool corrupt() const {
    int c = sqlite3_errcode(db_) & 0xff;
    return c == SQLITE_CORRUPT || c == SQLITE_NOTADB;
  }

  void close() {
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
  }

  // Renames the file and its WAL/SHM companions; returns the new name, empty on failure.
  std::string moveAside() {
    std::string base = path_ + ".damaged-" + timestamp();
    std::string target = base;
    std::error_code ec;
    for (int i = 1; fs::exists(target, ec); ++i) target = base + "-" + std::to_string(i);
    fs::rename(path_, target, ec);
    if (ec) return "";
    // Named so that SQLite would pick the WAL up if someone opens the moved copy.
    for (const char* suffix : {"-wal", "-shm"}) {
      std::error_code e2;
      if (fs::exists(path_ + suffix, e2)) fs::rename(path_ + suffix, target + suffix, e2);
    }
    return target;
  }

  // A failing disk fails every save: say it once, and again only when the reason changes.
  bool fail(const std::string& what) {
    if (what != lastError_) log::line("prefs: " + path_ + ": " + what);
    lastError_ = what;
    return false;
  }
  bool rollback(const std::string& what) {
    exec(db_, "ROLLBACK");
    return fail(what);
  }

  std::string dir_, path_, lastError_;
  sqlite3* db_ = nullptr;
  bool damaged_ = false;  // the last open failed because of the file's content
  std::map<std::string, int> stored_;
  std::map<std::string, int> pending_;
};

}  // namespace

std::unique_ptr<PrefsStore> openSqlitePrefs(const std::string& dataDir) {
  return std::make_unique<SqlitePrefs>(dataDir);
}

}  // namespace salvo
