// The preferences store on real SQLite files in a temporary directory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include "platform/prefs/prefs.h"
#include "tests/services/test_support.h"

namespace salvo {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::TempDir;

// Runs SQL on a file directly, as another program would.
void rawSql(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  // The message is copied first because sqlite3_free releases it. The check waits until the
  // connection is closed, so a failure does not leave the file open.
  std::string msg = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << msg;
}

// Returns the first column of the first row as text, or an empty string when the query fails or
// yields nothing.
std::string rawPragma(const std::string& file, const std::string& pragma) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_stmt* s = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(db, pragma.c_str(), -1, &s, nullptr) == SQLITE_OK &&
      sqlite3_step(s) == SQLITE_ROW)
    out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
  // The statement goes before the connection, since sqlite3_close refuses while one is open. The
  // column text dies with the statement, so `out` has copied it by then.
  sqlite3_finalize(s);
  sqlite3_close(db);
  return out;
}

std::vector<std::string> damagedFiles(const std::string& dir) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().find(".damaged-") != std::string::npos)
      out.push_back(e.path().filename().string());
  // Directory order is unspecified. After sorting, a moved database comes before its own "-wal"
  // and "-shm" files, because a name sorts ahead of longer names that start with it; callers take
  // element 0 as the database.
  std::sort(out.begin(), out.end());
  return out;
}

// Walks one store through three sessions: the first never saves, the second saves 7 and then
// leaves 8 pending, and the third finds 7.
TEST(SqlitePrefs, DefaultsPendingAndSaved) {
  TempDir dir;
  {
    auto p = openSqlitePrefs(dir.path());
    EXPECT_EQ(p->getInt("checklevel", 101), 101);
    // Asking for a key with a default must not create it.
    EXPECT_FALSE(p->hasKey("checklevel"));
    EXPECT_TRUE(p->all().empty());

    p->setInt("Last_Level", 4);
    EXPECT_EQ(p->getInt("Last_Level", 0), 4) << "a pending write is read back at once";
    EXPECT_TRUE(p->hasKey("Last_Level"));
  }
  {
    // Never saved: gone with the process.
    auto p = openSqlitePrefs(dir.path());
    EXPECT_EQ(p->getInt("Last_Level", 0), 0);
    p->setInt("Last_Level", 7);
    p->setInt("nshield", -2);
    EXPECT_TRUE(p->save());
    p->setInt("Last_Level", 8);  // pending over a stored value
    EXPECT_EQ(p->getInt("Last_Level", 0), 8);
    // The listing merges both layers: the pending 8 hides the stored 7, and "nshield" comes from
    // the file.
    EXPECT_EQ(p->all(), (std::map<std::string, int>{{"Last_Level", 8}, {"nshield", -2}}));
  }
  auto p = openSqlitePrefs(dir.path());
  EXPECT_EQ(p->getInt("Last_Level", 0), 7);
  EXPECT_EQ(p->getInt("nshield", 0), -2);
  // WAL mode is recorded in the database file, so a separate connection can see it.
  EXPECT_EQ(rawPragma(dir / "prefs.db", "PRAGMA journal_mode"), "wal");
}

TEST(SqlitePrefs, CreatesTheDataDirectoryAndKeepsExtremeValues) {
  TempDir dir;
  // None of the three nested folders exists, so opening the store must create the whole path.
  std::string nested = dir / "a/b/salvo";
  {
    auto p = openSqlitePrefs(nested);
    p->setInt("min", std::numeric_limits<int>::min());
    p->setInt("max", std::numeric_limits<int>::max());
    // A key with both kinds of quote and SQL text in it has to come back as a plain key, which
    // fails if keys are pasted into statements.
    p->setInt("it's \"quoted\"; DROP TABLE prefs;--", 1);
    ASSERT_TRUE(p->save());
  }
  EXPECT_TRUE(fs::exists(nested + "/prefs.db"));
  auto p = openSqlitePrefs(nested);
  EXPECT_EQ(p->getInt("min", 0), std::numeric_limits<int>::min());
  EXPECT_EQ(p->getInt("max", 0), std::numeric_limits<int>::max());
  EXPECT_EQ(p->getInt("it's \"quoted\"; DROP TABLE prefs;--", 0), 1);
}

TEST(SqlitePrefs, DeleteAllWipesStoredAndPendingAtOnce) {
  TempDir dir;
  {
    auto p = openSqlitePrefs(dir.path());
    p->setInt("CannonId", 3);
    p->setInt("Record", 900);
    ASSERT_TRUE(p->save());
    p->setInt("f1", 1);  // pending, never saved
    // Covers both layers: "CannonId" and "Record" are in the file, "f1" only in memory.
    p->deleteAll();
    EXPECT_EQ(p->getInt("CannonId", 0), 0);
    EXPECT_EQ(p->getInt("f1", 0), 0);
    EXPECT_TRUE(p->all().empty());
    EXPECT_TRUE(p->save()) << "nothing pending is fine";
  }
  EXPECT_TRUE(openSqlitePrefs(dir.path())->all().empty());

  // The wipe needs no save and survives the process being killed right after it.
  {
    auto p = openSqlitePrefs(dir.path());
    p->setInt("checklevel", 12);
    ASSERT_TRUE(p->save());
  }
  // The store above is closed by its block before the fork, because an SQLite connection must not
  // be carried into a child process.
  pid_t pid = fork();
  if (pid == 0) {
    auto p = openSqlitePrefs(dir.path());
    p->deleteAll();
    // SIGKILL cannot be caught, so no destructor or closing step runs and only what deleteAll has
    // already written survives. The _exit below keeps the child out of the remaining tests if the
    // signal fails.
    raise(SIGKILL);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  auto p = openSqlitePrefs(dir.path());
  // The default comes back instead of the saved 12, so the wipe was on disk before the kill.
  EXPECT_EQ(p->getInt("checklevel", 101), 101);
}

// A child saves whole generations (every key = the generation number) as fast as it can and
// is killed at a random moment; the store it leaves must hold exactly one generation.
TEST(SqlitePrefs, KilledDuringSaveLeavesOldOrNewValuesNeverAMix) {
  TempDir dir;
  constexpr int kKeys = 200;
  // The fixed seed repeats the same delays on each run, though where the kill lands still depends
  // on scheduling.
  std::mt19937 rng(20240601);
  int lastGen = 0;
  for (int round = 0; round < 10; ++round) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(ready[0]);
      auto p = openSqlitePrefs(dir.path());
      // Goes on from the stored generation, so the numbers keep rising from round to round.
      int gen = p->getInt("gen", 0);
      // The loop has no end of its own: the child leaves through the kill, or with code 3 for a
      // failed save and 4 for a failed write to the pipe.
      for (bool told = false;;) {
        ++gen;
        for (int k = 0; k < kKeys; ++k) p->setInt("key" + std::to_string(k), gen);
        p->setInt("gen", gen);
        if (!p->save()) _exit(3);
        // One byte after the first save tells the parent that a new generation is stored. Without
        // it an early kill could hit before any save, and the check for a growing number would
        // fail.
        if (!told) {
          char c = 1;
          if (write(ready[1], &c, 1) != 1) _exit(4);
          told = true;
        }
      }
    }
    // The parent gives up its copy of the writing end, so the read below returns 0 instead of
    // blocking if the child dies early.
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1) << "the child never saved";
    close(ready[0]);
    // A delay of 0 to 29,999 microseconds lets the kill fall at different points of the child's
    // saving loop.
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 30000));
    kill(pid, SIGKILL);
    int status = 0;
    // Waits until the child is really gone, and its file locks with it, before opening the store.
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": child exited " << status;

    LogCapture log;
    auto p = openSqlitePrefs(dir.path());
    EXPECT_TRUE(log.lines.empty()) << log.lines.front();
    auto all = p->all();
    // 200 numbered keys and "gen" make 201.
    ASSERT_EQ(all.size(), kKeys + 1u) << "round " << round;
    int gen = all["gen"];
    // If the child dies while saving generation 13 over 12, the keys must read all 12 or all 13. A
    // single differing value means that part of a save became visible.
    for (auto& [k, v] : all) ASSERT_EQ(v, gen) << "round " << round << ", key " << k;
    EXPECT_GT(gen, lastGen);
    lastGen = gen;
  }
  // The values can agree while the file's structure is broken, so SQLite checks that separately.
  EXPECT_EQ(rawPragma(dir / "prefs.db", "PRAGMA integrity_check"), "ok");
  EXPECT_TRUE(damagedFiles(dir.path()).empty());
}

// With no usable file the store works from memory: values can be read and wiped, but save reports
// false.
TEST(SqlitePrefs, UnusableDataDirKeepsValuesForTheRunWithOneLine) {
  TempDir dir;
  // A regular file stands where the path needs a folder, which fails for root too, unlike a
  // permission.
  testing::writeFile(dir / "plain-file", "x");
  LogCapture log;
  auto p = openSqlitePrefs(dir / "plain-file/salvo");  // can never be a directory
  p->setInt("Mute", 1);
  EXPECT_FALSE(p->save());
  EXPECT_FALSE(p->save());
  EXPECT_EQ(p->getInt("Mute", 0), 1);
  p->deleteAll();
  EXPECT_EQ(p->getInt("Mute", 0), 0);
  // One line in total for the opening and two failed saves, and it names the full path of the
  // database.
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("plain-file/salvo/prefs.db"), std::string::npos) << log.lines[0];
}

// Runs `body` where file permissions bind: as the unprivileged "nobody" in a child when the
// tests run as root (root reads and writes through any mode bits), else in place. `body`
// returns a text that is empty when all went as expected, else what did not.
std::string withoutPrivileges(const std::function<std::string()>& body) {
  // An ordinary user is already bound by the mode bits, so no child is needed.
  if (geteuid() != 0) return body();
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // The group is changed first, because after setuid the process no longer has the right to do
    // it. A failed check in the child would be lost to the parent's test run, so `body` reports by
    // text.
    std::string out = setgid(65534) == 0 && setuid(65534) == 0 ? body() : "cannot drop root";
    ssize_t n = write(fds[1], out.data(), out.size());
    (void)n;
    // Leaves without unwinding the stack, so the child does not run destructors of objects that
    // belong to the parent, such as its temporary directory.
    _exit(0);
  }
  // As long as the parent holds a writing end, the read loop never sees the end of the data.
  close(fds[1]);
  std::string out;
  char buf[512];
  // Reads to the end before waiting: a child with more text than the pipe holds would block in its
  // write while the parent waited for it.
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? out : "the child crashed";
}

// A store the process may not read, or may read but not write: the file is left exactly as
// it is (never moved aside), what can be read is used, nothing is saved, and one line says so.
TEST(SqlitePrefs, UnreadableOrReadOnlyStoreIsLeftAloneWithOneLine) {
  // An unreadable file can only answer the default 0; the two readable cases still give the saved
  // 7. In the third case the file's owner could write, but the directory accepts no new files from
  // others.
  struct Case {
    const char* name;
    fs::perms file, dir;
    int expectLevel;  // what the store answers for "Last_Level"
  } cases[] = {
      {"unreadable file", fs::perms::none, fs::perms::all, 0},
      {"read-only file", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
       fs::perms::all, 7},
      {"read-only data dir", fs::perms::owner_read | fs::perms::owner_write |
                                 fs::perms::group_read | fs::perms::others_read,
       fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
           fs::perms::others_read | fs::perms::others_exec,
       7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The store sits one level below the temporary directory, so its folder can be restricted
    // without touching the outer one.
    std::string data = dir / "data";
    {
      auto p = openSqlitePrefs(data);
      p->setInt("Last_Level", 7);
      ASSERT_TRUE(p->save());
    }
    std::string file = data + "/prefs.db";
    // Taken after the store is closed by its block, so later differences can only come from the
    // restricted run.
    std::string before = testing::readFile(file);
    // The outer folder is opened up so that "nobody" can reach the data folder inside it.
    fs::permissions(dir.path(), fs::perms::all);
    fs::permissions(file, c.file);
    fs::permissions(data, c.dir);
    std::string problems = withoutPrivileges([&] {
      std::string out;
      LogCapture log;
      auto p = openSqlitePrefs(data);
      if (int v = p->getInt("Last_Level", 0); v != c.expectLevel)
        out += "Last_Level reads " + std::to_string(v) + "; ";
      p->setInt("Last_Level", 9);
      if (p->save()) out += "a save succeeded; ";
      // The value set in this run is still answered after the failed save.
      if (p->getInt("Last_Level", 0) != 9) out += "the run lost its own value; ";
      // A second failed save must not add a second line.
      p->save();
      if (log.lines.size() != 1) out += std::to_string(log.lines.size()) + " log lines; ";
      for (auto& l : log.lines)
        if (l.find(file) == std::string::npos) out += "a line without the file: " + l + "; ";
      return out;
    });
    // Rights are restored before the checks, since an unprivileged test run needs them to read the
    // file again.
    fs::permissions(data, fs::perms::owner_all);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(problems, "");
    EXPECT_TRUE(damagedFiles(data).empty()) << "nothing moved aside";
    // Comparing inside EXPECT_TRUE keeps the binary contents out of a failure message.
    EXPECT_TRUE(testing::readFile(file) == before) << "the file is untouched";
    // 7 and not 9: the refused save left no trace in the file.
    EXPECT_EQ(openSqlitePrefs(data)->getInt("Last_Level", 0), 7) << "progress is kept for good";
  }
}

// One row of the damage table: `name` becomes the end of the test's name, `make` prepares the
// file, and `reason` is text the log line must contain.
struct DamageCase {
  const char* name;
  // Leaves something that is not our store at `file` (our own store may be made first).
  std::function<void(const std::string& dir, const std::string& file)> make;
  const char* reason;
};

// The store closes on return, so a case can then edit the file through its own connection.
// "Record" is 5, which differs from the default 0 the test asks with, so a value read from the
// damaged file would show.
void makeOurs(const std::string& dir) {
  auto p = openSqlitePrefs(dir);
  p->setInt("Record", 5);
  p->save();
}

class SqlitePrefsDamaged : public ::testing::TestWithParam<DamageCase> {};

// Runs once for each row of the table below: the opening moves the file aside, then the new store
// has to be empty, usable and quiet when opened again.
TEST_P(SqlitePrefsDamaged, MovedAsideWithOneLineAndStartsFromDefaults) {
  TempDir dir;
  std::string file = dir / "prefs.db";
  GetParam().make(dir.path(), file);
  std::string before = testing::readFile(file);
  // A failed ASSERT inside `make` only leaves that function, so an empty file is caught here.
  ASSERT_FALSE(before.empty());

  LogCapture log;
  {
    auto p = openSqlitePrefs(dir.path());
    EXPECT_EQ(p->getInt("Record", 0), 0);
    EXPECT_TRUE(p->all().empty());
    p->setInt("Last_Level", 2);
    EXPECT_TRUE(p->save());
  }
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find(file), std::string::npos) << log.lines[0];
  EXPECT_NE(log.lines[0].find(GetParam().reason), std::string::npos) << log.lines[0];

  // Nothing is lost: the old bytes sit under the moved name.
  auto moved = damagedFiles(dir.path());
  ASSERT_FALSE(moved.empty());
  // Element 0 is the database itself, even where its WAL file was moved along with it.
  EXPECT_EQ(testing::readFile(dir / moved[0]), before);
  // The line also tells the new name, so the old data can be found again.
  EXPECT_NE(log.lines[0].find(moved[0]), std::string::npos);

  // The new store is a sound one.
  log.lines.clear();
  EXPECT_EQ(openSqlitePrefs(dir.path())->getInt("Last_Level", 0), 2);
  EXPECT_TRUE(log.lines.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, SqlitePrefsDamaged,
    ::testing::Values(DamageCase{"Garbage",
                                 [](const std::string&, const std::string& f) {
                                   // A fixed seed keeps the 8192 bytes of noise the same on each
                                   // run.
                                   std::mt19937 rng(7);
                                   std::string bytes(8192, '\0');
                                   for (auto& b : bytes) b = static_cast<char>(rng());
                                   testing::writeFile(f, bytes);
                                   testing::writeFile(f + "-wal", "stale");
                                 },
                                 "not a database"},
                      DamageCase{"ForeignDatabase",
                                 [](const std::string&, const std::string& f) {
                                   // A healthy SQLite file with someone else's table: being a
                                   // readable database is not enough to be accepted.
                                   rawSql(f,
                                          "CREATE TABLE scores(name TEXT, points INTEGER);"
                                          "INSERT INTO scores VALUES('Record', 5);");
                                 },
                                 "not a preferences file"},
                      DamageCase{"SameTableWithoutOurMarker",
                                 [](const std::string&, const std::string& f) {
                                   // The table and key look right, but the file was not made by
                                   // openSqlitePrefs, so the contents alone do not make it ours.
                                   rawSql(f,
                                          "CREATE TABLE prefs(key TEXT PRIMARY KEY, value INTEGER);"
                                          "INSERT INTO prefs VALUES('Record', 5);");
                                 },
                                 "not a preferences file"},
                      DamageCase{"OurMarkerWrongLayout",
                                 [](const std::string& d, const std::string& f) {
                                   // Starting from a real store keeps its marker, so the case gets
                                   // past that check and fails on the table's columns.
                                   makeOurs(d);
                                   rawSql(f,
                                          "DROP TABLE prefs;"
                                          "CREATE TABLE prefs(key TEXT, value TEXT);"
                                          "INSERT INTO prefs VALUES('Record', '5');");
                                 },
                                 "different layout"},
                      DamageCase{"OurMarkerNoTable",
                                 [](const std::string& d, const std::string& f) {
                                   makeOurs(d);
                                   rawSql(f, "DROP TABLE prefs; CREATE TABLE other(x);");
                                 },
                                 "missing"},
                      DamageCase{"CorruptPage",
                                 [](const std::string& d, const std::string& f) {
                                   {
                                     // 400 keys make the file large enough for the overwrite
                                     // below, which needs more than 12,288 bytes.
                                     auto p = openSqlitePrefs(d);
                                     for (int i = 0; i < 400; ++i)
                                       p->setInt("key" + std::to_string(i), i);
                                     p->save();
                                   }
                                   std::string bytes = testing::readFile(f);
                                   ASSERT_GT(bytes.size(), 3 * 4096u);
                                   // Overwrites bytes 4096 to 12,287. The first 4096, with
                                   // SQLite's header, stay intact, so the file still opens as a
                                   // database and the damage shows only in the integrity check.
                                   for (size_t i = 4096; i < 3 * 4096; ++i)
                                     bytes[i] = static_cast<char>(i * 7);
                                   testing::writeFile(f, bytes);
                                 },
                                 "integrity check failed"},
                      DamageCase{"NewerSchemaVersion",
                                 [](const std::string& d, const std::string& f) {
                                   makeOurs(d);
                                   // The layout stays right and only the version number changes,
                                   // so a store with an unknown version is put aside, not read on
                                   // trust.
                                   rawSql(f, "PRAGMA user_version=2;");
                                 },
                                 "unknown schema version 2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SqlitePrefsDamaged, WalAndShmMoveWithTheFile) {
  TempDir dir;
  testing::writeFile(dir / "prefs.db", std::string(4096, 'x'));
  testing::writeFile(dir / "prefs.db-wal", "wal bytes");
  testing::writeFile(dir / "prefs.db-shm", "shm bytes");
  LogCapture log;
  // The result is dropped at once: opening alone has to do the move.
  openSqlitePrefs(dir.path());
  auto moved = damagedFiles(dir.path());
  // Three names for one database. Both companions must carry the moved database's name plus their
  // suffix, because SQLite finds a WAL file by that name.
  ASSERT_EQ(moved.size(), 3u);
  EXPECT_EQ(testing::readFile(dir / (moved[0] + "-wal")), "wal bytes");
  EXPECT_EQ(testing::readFile(dir / (moved[0] + "-shm")), "shm bytes");
  EXPECT_EQ(log.lines.size(), 1u);
}

TEST(SqlitePrefs, ValueThatIsNotAnIntegerReadsAsDefaultAndIsNamed) {
  TempDir dir;
  makeOurs(dir.path());
  // The column accepts what does not fit: 'loud' stays text, and 1099511627776 is 2 to the 40th,
  // far above the int limit of 2147483647. 'Vibr' is a good value added in the same way.
  rawSql(dir / "prefs.db",
         "INSERT INTO prefs VALUES('Mute', 'loud'), ('Vibr', 1), ('shieldused', 1099511627776);");
  LogCapture log;
  auto p = openSqlitePrefs(dir.path());
  EXPECT_EQ(p->getInt("Mute", 0), 0);
  EXPECT_EQ(p->getInt("shieldused", 0), 0);
  EXPECT_EQ(p->getInt("Vibr", 0), 1);
  // The good values beside the bad ones are still read, and one bad value is no reason to move the
  // file aside.
  EXPECT_EQ(p->getInt("Record", 0), 5);
  EXPECT_EQ(log.with("\"Mute\"").size(), 1u);
  EXPECT_EQ(log.with("\"shieldused\"").size(), 1u);
  EXPECT_TRUE(damagedFiles(dir.path()).empty());
  // Writing the key mends it.
  p->setInt("Mute", 1);
  ASSERT_TRUE(p->save());
  // Cleared so that the last check counts only lines from the reopening. It looks for "Mute" alone
  // because "shieldused" is still wrong in the file.
  log.lines.clear();
  EXPECT_EQ(openSqlitePrefs(dir.path())->getInt("Mute", 0), 1);
  EXPECT_EQ(log.with("\"Mute\"").size(), 0u);
}

}  // namespace
}  // namespace salvo
