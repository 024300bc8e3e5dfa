// tools/collector.py as a child process on 127.0.0.1, and read-only looks into its database.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace salvo::testing {

inline const std::string kTestKey = "0123456789abcdef0123456789abcdef";

// Runs argv with the environment plus `extraEnv`; stdout and stderr to `output` when given.
inline pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
                   const std::string& output = "") {
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  for (auto& e : extraEnv) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!output.empty()) {
    posix_spawn_file_actions_addopen(&fa, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
  }
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
  return pid;
}

// Polls `done` every 10 ms for at most `seconds`.
template <class F>
bool waitFor(F done, double seconds = 15) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class Collector {
 public:
  // `dir` holds the database, the port file and the log. Port 0 picks a free port; a restart
  // keeps it.
  explicit Collector(std::string dir) : dir_(std::move(dir)) {}
  ~Collector() { stop(); }

  // `key`: the key the collector checks (the game's own by default).
  void start(const std::vector<std::string>& extra = {}, const std::string& key = kTestKey) {
    stop();
    std::string portFile = dir_ + "/port";
    ::unlink(portFile.c_str());
    std::vector<std::string> args = {"python3",     std::string(SALVO_TOOLS_DIR) + "/collector.py",
                                     "--db",        db(),
                                     "--port",      std::to_string(port_),
                                     "--port-file", portFile};
    args.insert(args.end(), extra.begin(), extra.end());
    scheme_ = std::find(extra.begin(), extra.end(), "--tls-cert") != extra.end() ? "https" : "http";
    pid_ = spawn(args, {"SALVO_COLLECTOR_KEY=" + key}, dir_ + "/collector.log");
    bool up = waitFor([&] {
      std::ifstream in(portFile);
      return static_cast<bool>(in >> port_);
    });
    if (!up) throw std::runtime_error("the collector did not start: see " + dir_);
  }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  std::string url() const { return scheme_ + "://127.0.0.1:" + std::to_string(port_) + "/events"; }
  int port() const { return port_; }
  std::string db() const { return dir_ + "/collector.db"; }

  // Rows of a query, each column as text; nothing when the database is not there yet.
  std::vector<std::vector<std::string>> rows(const std::string& sql) const {
    std::vector<std::vector<std::string>> out;
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(db().c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_busy_timeout(h, 2000);
      sqlite3_stmt* s = nullptr;
      if (sqlite3_prepare_v2(h, sql.c_str(), -1, &s, nullptr) == SQLITE_OK) {
        while (sqlite3_step(s) == SQLITE_ROW) {
          std::vector<std::string> row;
          for (int i = 0; i < sqlite3_column_count(s); ++i) {
            auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
            row.push_back(t ? t : "");
          }
          out.push_back(std::move(row));
        }
      }
      sqlite3_finalize(s);
    }
    sqlite3_close(h);
    return out;
  }
  long count(const std::string& sql) const {
    auto r = rows(sql);
    return r.empty() ? 0 : std::stol(r[0][0]);
  }
  long events() const { return count("SELECT count(*) FROM events"); }
  // (session, seq) of every stored event.
  std::set<std::pair<std::string, long>> keys() const {
    std::set<std::pair<std::string, long>> out;
    for (auto& r : rows("SELECT session, seq FROM events")) out.insert({r[0], std::stol(r[1])});
    return out;
  }

 private:
  std::string dir_;
  std::string scheme_ = "http";
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace salvo::testing
