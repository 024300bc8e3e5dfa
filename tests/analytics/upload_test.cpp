// Events through the outbox and the uploader into tools/collector.py on 127.0.0.1.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/analytics/analytics.h"
#include "tools/collector_process.h"
#include "tests/services/test_support.h"

namespace salvo {
namespace {

using namespace salvo::testing;
namespace fs = std::filesystem;

// Quick retries, so a test waits tenths of a second rather than the game's seconds.
UploadOptions quick(const std::string& url, const std::string& outbox) {
  UploadOptions o;
  o.url = url;
  o.outboxFile = outbox;
  o.firstRetry = 0.05;
  o.maxRetry = 0.2;
  o.linger = 0;
  return o;
}

std::unique_ptr<JsonlAnalytics> openUploading(const TempDir& dir, const UploadOptions& o) {
  auto a = openJsonlAnalytics(dir / "events.jsonl", 4096, o);
  a->init(kTestKey);
  return a;
}

void sendLevels(JsonlAnalytics& a, int n) {
  for (int i = 0; i < n; ++i)
    a.send("STARTLEVEL",
           AnalyticsProps().add("level_number", i % 100 + 1).add("attempt_number", 1));
}

// `n` events waiting in the outbox before the key is known, so they leave in one request.
std::unique_ptr<JsonlAnalytics> openWithWaiting(const TempDir& dir, const UploadOptions& o, int n,
                                                const std::string& key = kTestKey) {
  auto a = openJsonlAnalytics(dir / "events.jsonl", 4096, o);
  sendLevels(*a, n);
  a->flush();
  a->init(key);
  return a;
}

std::set<std::pair<std::string, long>> seqs(const std::string& session, long from, long to) {
  std::set<std::pair<std::string, long>> out;
  for (long s = from; s <= to; ++s) out.insert({session, s});
  return out;
}

std::string everythingIn(const std::string& dir) {
  std::string all;
  for (auto& f : fs::recursive_directory_iterator(dir))
    if (f.is_regular_file()) all += readFile(f.path().string());
  return all;
}

// The collector goes away mid-run and comes back, and once stores a batch whose answer is
// lost: every event ends up stored exactly once, in batches of at most 100.
TEST(Upload, CollectorStoppedAndRestartedGetsEveryEventOnce) {
  TempDir dir;
  Collector c(dir.path());
  c.start();
  LogCapture log;
  auto a = openUploading(dir, quick(c.url(), dir / "outbox.db"));
  sendLevels(*a, 250);
  ASSERT_TRUE(a->waitUploaded(15));
  EXPECT_EQ(c.events(), 250);

  c.stop();
  sendLevels(*a, 150);
  a->flush();
  ASSERT_TRUE(waitFor([&] { return a->upload().requests >= 5; }));  // refused connections
  EXPECT_EQ(a->upload().pending, 150);
  c.start({"--drop-after-store", "1"});
  ASSERT_TRUE(a->waitUploaded(15));

  EXPECT_EQ(c.keys(), seqs(a->session(), 1, 400));
  EXPECT_GE(c.count("SELECT count(*) FROM requests WHERE duplicates > 0"), 1) << "resent batch";
  EXPECT_EQ(c.count("SELECT max(events) FROM requests"), 100);
  EXPECT_EQ(a->upload().pending, 0);
  EXPECT_EQ(log.with("failing").size(), 1u) << "one line for a run of failures";
  EXPECT_EQ(log.with("work again").size(), 1u);
  for (auto& l : log.lines) EXPECT_EQ(l.find(kTestKey), std::string::npos) << l;
}

// Events that trickle in wait a moment to share a request; at quit they go at once.
TEST(Upload, SmallBatchesWaitForCompanyButNotAtQuit) {
  TempDir dir;
  Collector c(dir.path());
  c.start();
  UploadOptions o = quick(c.url(), dir / "outbox.db");
  o.linger = 0.5;
  auto a = openUploading(dir, o);
  for (int i = 0; i < 10; ++i) {
    sendLevels(*a, 1);
    a->flush();
  }
  ASSERT_TRUE(a->waitUploaded(15));
  EXPECT_EQ(c.rows("SELECT events FROM requests"), (std::vector<std::vector<std::string>>{{"10"}}));

  o.linger = 60;
  a = openUploading(dir, o);
  sendLevels(*a, 5);
  a.reset();
  EXPECT_EQ(c.events(), 15);
}

// What the collector answers decides what happens to a batch.
TEST(Upload, AnswersRetryOrDrop) {
  struct Case {
    std::vector<std::string> faults;
    long stored, refused, requests;
    const char* logged;  // a line that must be there once, or nullptr
  };
  const Case cases[] = {
      {{"--fail", "500:1"}, 5, 0, 2, nullptr},
      {{"--fail", "429:2"}, 5, 0, 3, nullptr},
      {{"--fail", "408:1"}, 5, 0, 2, nullptr},
      {{"--fail", "400"}, 0, 5, 1, "refused 5 events (HTTP 400)"},
      {{"--fail", "413"}, 0, 5, 1, "refused 5 events (HTTP 413)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.faults[1]);
    TempDir dir;
    Collector c(dir.path());
    c.start(k.faults);
    LogCapture log;
    auto a = openWithWaiting(dir, quick(c.url(), dir / "outbox.db"), 5);
    ASSERT_TRUE(a->waitUploaded(15));
    EXPECT_EQ(c.events(), k.stored);
    EXPECT_EQ(a->upload().refused, k.refused);
    EXPECT_EQ(a->upload().requests, k.requests);
    EXPECT_EQ(c.count("SELECT count(*) FROM requests"), k.requests);
    EXPECT_EQ(a->upload().pending, 0);
    if (k.logged) {
      EXPECT_EQ(log.with(k.logged).size(), 1u);
    }
    a.reset();
    EXPECT_EQ(log.with("refused").size(), k.refused ? 1u : 0u)
        << ::testing::PrintToString(log.lines);
  }
}

// A 401 (the key rotated on the collector's side first) keeps the events and pauses uploads,
// retrying with backoff; once the keys match again every event arrives. No key is ever shown.
TEST(Upload, RefusedKeyKeepsTheEventsUntilTheKeysMatch) {
  TempDir dir;
  Collector c(dir.path());
  const std::string rotated = "fedcba9876543210fedcba9876543210";
  c.start({}, rotated);
  LogCapture log;
  auto a = openWithWaiting(dir, quick(c.url(), dir / "outbox.db"), 3);
  ASSERT_TRUE(waitFor([&] { return a->upload().requests >= 3; }));
  EXPECT_FALSE(a->waitUploaded(0.1));
  EXPECT_EQ(a->upload().pending, 3);
  EXPECT_EQ(a->upload().refused, 0);
  EXPECT_EQ(c.events(), 0);
  EXPECT_GE(c.count("SELECT count(*) FROM requests WHERE status = 401"), 3);
  EXPECT_EQ(log.with("does not take the application key (HTTP 401)").size(), 1u);

  c.start();  // the collector takes the game's key again
  ASSERT_TRUE(a->waitUploaded(15));
  EXPECT_EQ(c.keys(), seqs(a->session(), 1, 3));
  EXPECT_EQ(log.with("work again").size(), 1u);
  a.reset();
  for (auto& l : log.lines) {
    EXPECT_EQ(l.find(rotated), std::string::npos) << l;
    EXPECT_EQ(l.find(kTestKey), std::string::npos) << l;
  }
  EXPECT_EQ(everythingIn(dir.path()).find(kTestKey), std::string::npos);
}

// Retry-After is honoured even when the backoff would come back sooner.
TEST(Upload, RetryAfterIsHonoured) {
  TempDir dir;
  Collector c(dir.path());
  c.start({"--fail", "503:1", "--retry-after", "1"});
  auto a = openWithWaiting(dir, quick(c.url(), dir / "outbox.db"), 2);
  ASSERT_TRUE(a->waitUploaded(15));
  auto times = c.rows("SELECT received FROM requests ORDER BY received");
  ASSERT_EQ(times.size(), 2u);
  EXPECT_GE(std::stod(times[1][0]) - std::stod(times[0][0]), 0.95);
  EXPECT_EQ(c.events(), 2);
}

// Past its bound the outbox drops the oldest and counts them, across runs; the newest still
// arrive once the collector is there.
TEST(Upload, FullOutboxDropsTheOldestAndCounts) {
  TempDir dir;
  Collector c(dir.path());
  c.start();
  c.stop();  // a port where nobody listens, for now
  UploadOptions o = quick(c.url(), dir / "outbox.db");
  o.outboxLimit = 50;
  LogCapture log;
  auto a = openUploading(dir, o);
  for (int i = 0; i < 4; ++i) {
    sendLevels(*a, 20);
    a->flush();
  }
  EXPECT_EQ(a->upload().pending, 50);
  EXPECT_EQ(a->upload().dropped, 30);
  a->send("CANNONCLICK");  // notes are said on the game thread
  EXPECT_EQ(log.with("outbox full").size(), 1u);

  c.start();
  ASSERT_TRUE(a->waitUploaded(15));
  EXPECT_EQ(c.keys(), seqs(a->session(), 32, 81));
  a.reset();
  auto again = openUploading(dir, o);
  EXPECT_TRUE(waitFor([&] { return again->upload().dropped == 31; }))
      << again->upload().dropped << ": the click pushed out one more";
  EXPECT_EQ(again->upload().pending, 0);
}

// A collector that never answers: quitting gives up after its second, and the events stay in
// the outbox for the next run.
TEST(Upload, QuitDoesNotWaitForAStuckCollector) {
  TempDir dir;
  Collector c(dir.path());
  c.start({"--stall"});
  UploadOptions o = quick(c.url(), dir / "outbox.db");
  o.requestTimeout = 60;
  auto a = openUploading(dir, o);
  sendLevels(*a, 7);
  a->flush();
  ASSERT_TRUE(waitFor([&] { return c.count("SELECT count(*) FROM requests") == 1; }));
  auto t0 = std::chrono::steady_clock::now();
  a.reset();
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(took, 5.0) << "the request timeout is a minute";
  c.start();
  auto b = openUploading(dir, o);
  ASSERT_TRUE(b->waitUploaded(15));
  EXPECT_EQ(c.events(), 7);
}

// Settings that cannot work leave the events in the file and say so once.
TEST(Upload, UnusableUrlKeepsTheFileAndSaysSo) {
  for (const char* url : {"ftp://127.0.0.1/events", "not a url", "file:///etc/passwd"}) {
    SCOPED_TRACE(url);
    TempDir dir;
    LogCapture log;
    auto a = openUploading(dir, quick(url, dir / "outbox.db"));
    sendLevels(*a, 3);
    a->flush();
    EXPECT_FALSE(a->upload().active);
    EXPECT_EQ(log.with("not an http or https address").size(), 1u);
    EXPECT_EQ(readLines(dir / "events.jsonl").size(), 3u);
  }
}

double secondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// What another process holding a file's lock does to it, until closed.
// `whole`: readers too (a file not in WAL mode yet); else a write left open, which is what
// another writer can do to a database in WAL mode.
sqlite3* holdLocked(const std::string& file, bool whole) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_busy_timeout(db, 5000);
  char* err = nullptr;
  int rc = sqlite3_exec(db,
                        whole ? "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; "
                                "CREATE TABLE IF NOT EXISTS holder(x); COMMIT;"
                              : "BEGIN IMMEDIATE; CREATE TABLE IF NOT EXISTS holder(x); "
                                "INSERT INTO holder VALUES (1);",
                        nullptr, nullptr, &err);
  EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "");
  sqlite3_free(err);
  return db;
}

// An outbox that another process holds locked costs the game nothing: start-up and quit do
// not wait on it, the events wait in memory, and once the lock goes they are delivered. At
// quit, what could not get in is said (it is in the events file).
TEST(Upload, LockedOutboxNeverHoldsUpTheGame) {
  TempDir dir;
  Collector c(dir.path());
  c.start();
  std::string outbox = dir / "outbox.db";
  sqlite3* holder = holdLocked(outbox, true);
  LogCapture log;
  UploadOptions o = quick(c.url(), outbox);
  auto t0 = std::chrono::steady_clock::now();
  auto a = openUploading(dir, o);
  sendLevels(*a, 5);
  a->flush();
  double starting = secondsSince(t0);
  EXPECT_FALSE(a->waitUploaded(0.5));
  EXPECT_TRUE(a->upload().active);
  EXPECT_EQ(a->upload().pending, 5);
  EXPECT_EQ(c.events(), 0);
  sqlite3_close(holder);
  ASSERT_TRUE(a->waitUploaded(15));
  EXPECT_EQ(c.keys(), seqs(a->session(), 1, 5));
  EXPECT_EQ(log.with("held by another process").size(), 1u);
  EXPECT_EQ(log.with("is free again").size(), 1u);

  holder = holdLocked(outbox, false);
  sendLevels(*a, 2);
  a->flush();
  t0 = std::chrono::steady_clock::now();
  a.reset();
  double quitting = secondsSince(t0);
  sqlite3_close(holder);
  // SQLite's own wait was 2 s at each; the game now waits a moment at most.
  EXPECT_LT(starting, 0.5);
  EXPECT_LT(quitting, o.quitWait);
  EXPECT_EQ(log.with("2 events could not go into the outbox").size(), 1u);
  EXPECT_EQ(readLines(dir / "events.jsonl").size(), 7u);
}

// Runs a shell command line in `dir`; true when it exits 0.
bool shell(const std::string& dir, const std::string& line) {
  return std::system(("cd '" + dir + "' && " + line + " >>openssl.log 2>&1").c_str()) == 0;
}

// A CA made for the test, and certificates: the collector's for 127.0.0.1 from that CA, one
// from another CA, and one from the test CA for another name.
bool makeCertificates(const std::string& dir) {
  const std::string key = "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
  auto ca = [&](const std::string& name) {
    return shell(dir,
                 "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
                 "-nodes -days 2 -subj /CN=" +
                     name + " -keyout " + name + ".key -out " + name + ".pem");
  };
  auto cert = [&](const std::string& name, const std::string& by, const std::string& san) {
    writeFile(dir + "/" + name + ".ext", "subjectAltName=" + san + "\n");
    return shell(dir,
                 key + "-subj /CN=" + name + " -keyout " + name + ".key -out " + name + ".csr") &&
           shell(dir, "openssl x509 -req -days 2 -in " + name + ".csr -CA " + by + ".pem -CAkey " +
                          by + ".key -CAcreateserial -extfile " + name + ".ext -out " + name +
                          ".pem");
  };
  return ca("test-ca") && ca("other-ca") && cert("collector", "test-ca", "IP:127.0.0.1") &&
         cert("stranger", "other-ca", "IP:127.0.0.1") &&
         cert("elsewhere", "test-ca", "DNS:collector.example");
}

// The uploader over https to a collector serving TLS: delivered with the certificate from the
// CA it trusts; a certificate it cannot trust is refused, nothing is sent and the events stay.
TEST(Upload, HttpsDeliversAndAWrongCertificateIsRefused) {
  TempDir dir;
  ASSERT_TRUE(makeCertificates(dir.path())) << readFile(dir / "openssl.log");
  struct Case {
    const char* cert;
    bool delivered;
  };
  for (const Case& k :
       {Case{"collector", true}, Case{"stranger", false}, Case{"elsewhere", false}}) {
    SCOPED_TRACE(k.cert);
    TempDir run;
    Collector c(run.path());
    c.start({"--tls-cert", dir / (std::string(k.cert) + ".pem"), "--tls-key",
             dir / (std::string(k.cert) + ".key")});
    ASSERT_EQ(c.url().rfind("https://", 0), 0u);
    LogCapture log;
    UploadOptions o = quick(c.url(), run / "outbox.db");
    o.caFile = dir / "test-ca.pem";
    auto a = openWithWaiting(run, o, 4);
    if (k.delivered) {
      ASSERT_TRUE(a->waitUploaded(15)) << ::testing::PrintToString(log.lines);
      EXPECT_EQ(c.keys(), seqs(a->session(), 1, 4));
      EXPECT_EQ(c.count("SELECT count(*) FROM requests"), 1);
    } else {
      ASSERT_TRUE(waitFor([&] { return a->upload().requests >= 2; }));
      EXPECT_FALSE(a->waitUploaded(0.1));
      EXPECT_EQ(a->upload().pending, 4);
      EXPECT_EQ(c.count("SELECT count(*) FROM requests"), 0) << "nothing got past the handshake";
      ASSERT_EQ(log.with("failing").size(), 1u);
      EXPECT_NE(log.with("failing")[0].find("certificate"), std::string::npos)
          << log.with("failing")[0];
    }
  }
}

// The game itself, killed with SIGKILL while a batch is in flight: what it had written comes
// through on the next start. The key is in no file, log, state or request path.
TEST(Upload, KilledGameDeliversOnTheNextStart) {
  TempDir dir;
  Collector c(dir.path());
  c.start({"--stall"});
  std::string data = dir / "data";
  // A press every two seconds: a press held across a restart fires nothing in the new attempt.
  nlohmann::json taps = nlohmann::json::array();
  for (long f = 10; f < 60 * 600; f += 120) {
    taps.push_back({{"frame", f}, {"hold", true}});
    taps.push_back({{"frame", f + 60}, {"hold", false}});
  }
  writeFile(dir / "hold.json", taps.dump());
  std::vector<std::string> env = {"SALVO_SETTING_ANALYTICS_URL=" + c.url(),
                                  "SALVO_SETTING_ANALYTICS_KEY=" + kTestKey};
  pid_t game = spawn({SALVO_BINARY, "--headless", "--data-dir", data, "--script", dir / "hold.json",
                      "--frames", "50000000"},
                     env, dir / "game1.log");
  bool going = waitFor([&] {
    return c.count("SELECT count(*) FROM requests") >= 1 &&
           readLines(data + "/events.jsonl").size() >= 8;
  });
  ::kill(game, SIGKILL);
  int status = 0;
  ::waitpid(game, &status, 0);
  ASSERT_TRUE(going) << readFile(dir / "game1.log");
  ASSERT_TRUE(WIFSIGNALED(status));

  std::set<std::pair<std::string, long>> before;
  for (auto& l : readLines(data + "/events.jsonl")) {
    auto e = nlohmann::json::parse(l);
    before.insert({e["session"].get<std::string>(), e["seq"].get<long>()});
  }
  c.stop();
  c.start();
  pid_t again = spawn({SALVO_BINARY, "--headless", "--data-dir", data, "--frames", "50000000",
                       "--state", dir / "state.json"},
                      env, dir / "game2.log");
  bool arrived = waitFor([&] {
    auto got = c.keys();
    return std::includes(got.begin(), got.end(), before.begin(), before.end());
  });
  ::kill(again, SIGKILL);
  ::waitpid(again, &status, 0);
  EXPECT_TRUE(arrived) << before.size() << " events before the kill, " << c.events() << " arrived";

  // A normal run writes its state and log; none of it, nor any request path, has the key.
  pid_t third = spawn({SALVO_BINARY, "--headless", "--data-dir", data, "--frames", "30", "--state",
                       dir / "state.json"},
                      env, dir / "game3.log");
  ::waitpid(third, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(fs::exists(dir / "state.json"));
  EXPECT_NE(readFile(data + "/salvo.log").find("analytics: started"), std::string::npos);
  for (auto& f : fs::recursive_directory_iterator(dir.path())) {
    if (!f.is_regular_file()) continue;
    EXPECT_EQ(readFile(f.path().string()).find(kTestKey), std::string::npos) << f.path();
  }
  for (auto& r : c.rows("SELECT path FROM requests"))
    EXPECT_EQ(r[0].find(kTestKey), std::string::npos) << r[0];
}

}  // namespace
}  // namespace salvo
