// The JSON-lines analytics service, writing real files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "platform/analytics/analytics.h"
#include "tests/services/test_support.h"

namespace salvo {
namespace {

using nlohmann::ordered_json;
using testing::LogCapture;
using testing::TempDir;

// Checks the analytics service from both ends: what it keeps in memory in its record, and what its
// writer puts in the file. Tests that read the finished file let the service go out of scope
// first, because destruction writes out whatever is still queued; reading earlier needs a flush.
// The helpers parse the file back one line at a time, so a torn or merged line fails in the
// parser. The later tests make the output unusable or stuck, and expect sends to carry on
// regardless.
std::vector<ordered_json> readEvents(const std::string& file) {
  std::vector<ordered_json> out;
  for (auto& l : testing::readLines(file)) out.push_back(ordered_json::parse(l));
  return out;
}

// Key order is only meaningful because ordered_json keeps insertion order; the plain json type
// would sort the keys.
std::vector<std::string> keysOf(const ordered_json& j) {
  std::vector<std::string> out;
  for (auto& [k, v] : j.items()) out.push_back(k);
  return out;
}

// Uses the system clock, since the result is compared with the times written in the events.
double nowSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TEST(JsonlAnalytics, WritesOneLinePerEventWithPropertiesInOrder) {
  TempDir dir;
  std::string file = dir / "analytics.jsonl";
  double before = nowSeconds() - 1;
  std::string session;
  {
    auto a = openJsonlAnalytics(file);
    session = a->session();
    a->send("LEVELFAILED", AnalyticsProps()
                               .add("level_number", 12)
                               .add("attempt_number", 3)
                               .add("shield", 1)
                               .add("ad_watch_recover", 0)
                               .add("ring", 2));
    a->send("REWARDEDCLICKED");
    a->send("SELECTCANNON", AnalyticsProps().add("level_number", 2).add("cannon_type", "cannon3"));
  }
  double after = nowSeconds() + 1;

  auto events = readEvents(file);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(keysOf(events[0]),
            (std::vector<std::string>{"name", "properties", "seq", "time", "session", "install"}));
  EXPECT_EQ(events[0]["name"], "LEVELFAILED");
  EXPECT_EQ(keysOf(events[0]["properties"]),
            (std::vector<std::string>{"level_number", "attempt_number", "shield",
                                      "ad_watch_recover", "ring"}));
  EXPECT_EQ(events[0]["properties"]["level_number"], 12);
  EXPECT_EQ(events[1]["properties"], ordered_json::object());
  EXPECT_EQ(events[2]["properties"]["cannon_type"], "cannon3");
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i]["seq"], static_cast<long>(i) + 1);
    EXPECT_EQ(events[i]["session"], session);
    ASSERT_TRUE(events[i]["time"].is_number());
    EXPECT_GE(events[i]["time"].get<double>(), before);
    EXPECT_LE(events[i]["time"].get<double>(), after);
  }
  EXPECT_EQ(session.size(), 32u);
  EXPECT_EQ(session.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(JsonlAnalytics, DestructionWritesEverythingQueuedAndLaterRunsAppend) {
  TempDir dir;
  std::string file = dir / "analytics.jsonl";
  constexpr int kEvents = 3000;
  std::string first;
  {
    auto a = openJsonlAnalytics(file);
    first = a->session();
    for (int i = 0; i < kEvents; ++i) a->send("STARTLEVEL", AnalyticsProps().add("i", i));
    // The record in memory is bounded: the latest events, in order, and counts of all.
    const RecordingAnalytics& r = a->record();
    EXPECT_EQ(r.sent, kEvents);
    EXPECT_EQ(r.count("STARTLEVEL"), kEvents);
    EXPECT_EQ(r.count("LEVELFAILED"), 0);
    ASSERT_GE(r.events.size(), kRecordKept);
    EXPECT_LE(r.events.size(), 2 * kRecordKept);
    EXPECT_EQ(r.events.back().seq, kEvents);
    EXPECT_EQ(r.events.front().seq, kEvents - static_cast<long>(r.events.size()) + 1);
    EXPECT_EQ(std::get<int>(r.events.front().props.items[0].second), r.events.front().seq - 1);
  }
  {
    auto a = openJsonlAnalytics(file);
    EXPECT_NE(a->session(), first);
    a->send("CANNONCLICK");
  }
  auto events = readEvents(file);
  ASSERT_EQ(events.size(), kEvents + 1u);
  for (int i = 0; i < kEvents; ++i) {
    ASSERT_EQ(events[i]["seq"], i + 1);
    ASSERT_EQ(events[i]["properties"]["i"], i);
  }
  EXPECT_EQ(events.back()["name"], "CANNONCLICK");
  EXPECT_EQ(events.back()["seq"], 1);
  EXPECT_NE(events.back()["session"], first);
}

TEST(JsonlAnalytics, RecordsWhatTheGameAskedLikeTheRecorder) {
  TempDir dir;
  LogCapture log;
  auto a = openJsonlAnalytics(dir / "analytics.jsonl");
  const std::string key = "0123456789abcdef0123456789abcdef";
  // The whole set-up runs twice: the record counts both init calls, while the log must still hold
  // a single start line.
  for (int i = 0; i < 2; ++i) {
    a->setLogging(true);
    a->setSessionTracking(true);
    a->init(key);
  }
  a->send("ADDISPALAYED", AnalyticsProps().add("level_number", 1).add("content_type", "rewarded"));
  // The service is still alive when the file is read at the end, so the event has to be pushed out
  // here.
  a->flush();

  auto& r = a->record();
  EXPECT_TRUE(r.logging);
  EXPECT_TRUE(r.tracking);
  EXPECT_EQ(r.initCalls, 2);
  EXPECT_EQ(r.appKey, key);
  ASSERT_EQ(r.named("ADDISPALAYED").size(), 1u);
  // Index 1 is the second property added, content_type; std::get would throw if it had been stored
  // as anything but a string.
  EXPECT_EQ(std::get<std::string>(r.events[0].props.items[1].second), "rewarded");

  // Start-up is said once, and the key is never written anywhere.
  EXPECT_EQ(log.with("analytics: started").size(), 1u);
  EXPECT_NE(log.lines[0].find("key set"), std::string::npos) << log.lines[0];
  for (auto& l : log.lines) EXPECT_EQ(l.find(key), std::string::npos) << l;
  EXPECT_EQ(testing::readFile(dir / "analytics.jsonl").find(key), std::string::npos);
}

TEST(JsonlAnalytics, UnwritableFileDropsEventsWithOneLineAndNeverThrows) {
  TempDir dir;
  // A regular file stands where the path needs a directory, so opening fails even for root, which
  // permission bits would not ensure.
  testing::writeFile(dir / "plain-file", "x");
  // A directory that can never exist, whoever runs the test.
  std::string file = dir / "plain-file/analytics.jsonl";
  LogCapture log;
  {
    auto a = openJsonlAnalytics(file);
    for (int i = 0; i < 50; ++i) {
      EXPECT_NO_THROW(a->send("STARTLEVEL", AnalyticsProps().add("level_number", i)));
      // Flushing partway makes the sends after it run against an output that has already been
      // tried, and flush itself must return although nothing can be written.
      if (i == 10) a->flush();
    }
    // Malformed UTF-8 from the game does not throw either.
    EXPECT_NO_THROW(a->send("SELECTCANNON", AnalyticsProps().add("cannon_type", "\xff\xfe")));
    // 50 sends in the loop plus the malformed one: the record keeps events that never reach the
    // file.
    EXPECT_EQ(a->record().events.size(), 51u);
  }
  auto lines = log.with("analytics:");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(file), std::string::npos) << lines[0];
}

TEST(JsonlAnalytics, MalformedTextIsReplacedNotLost) {
  TempDir dir;
  {
    auto a = openJsonlAnalytics(dir / "a.jsonl");
    a->send("SELECTCANNON", AnalyticsProps().add("cannon_type", "bad\xff"));
  }
  auto events = readEvents(dir / "a.jsonl");
  ASSERT_EQ(events.size(), 1u);
  // The lone 0xFF byte is not valid UTF-8 and comes back as U+FFFD, which is the three bytes EF BF
  // BD; the text before it survives.
  EXPECT_EQ(events[0]["properties"]["cannon_type"], "bad\xEF\xBF\xBD");
}

// The writer stuck on I/O (a FIFO nobody reads yet): sends still return, the bounded queue
// drops the overflow with one line, and what was kept comes out in order.
TEST(JsonlAnalytics, StuckWriterNeverBlocksSendAndDropsOverflowOnce) {
  TempDir dir;
  std::string fifo = dir / "events.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  LogCapture log;
  // The second argument bounds the queue to 3 events, few enough for 20 sends to overflow it.
  auto a = openJsonlAnalytics(fifo, 3);
  for (int i = 0; i < 20; ++i) a->send("STARTLEVEL", AnalyticsProps().add("i", i));
  EXPECT_EQ(log.with("queue full").size(), 1u);
  EXPECT_EQ(a->record().events.size(), 20u);

  // Opening a FIFO to write waits for a reader, so this open is what lets the writer go on.
  // O_NONBLOCK keeps the test from waiting in turn for a writer.
  int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  // Must come before the read loop: with the writer gone, read returns 0 at the end of the data,
  // whereas a non-blocking read of a still open, empty pipe would return -1 and end the loop
  // early. Nothing reads during the reset, so the kept lines have to fit in the pipe's buffer; a
  // handful does.
  a.reset();  // unblocks the writer, which drains the queue
  std::string data;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) data.append(buf, n);
  close(fd);

  std::vector<int> seqs;
  for (size_t start = 0, end; (end = data.find('\n', start)) != std::string::npos; start = end + 1)
    seqs.push_back(ordered_json::parse(data.substr(start, end - start))["seq"].get<int>());
  // The writer holds at most one batch besides the full queue; drops leave gaps, never
  // reorder.
  ASSERT_GE(seqs.size(), 3u);
  // With a limit of 3, that is 3 queued plus at most 3 already taken by the writer, hence 6.
  ASSERT_LE(seqs.size(), 6u);
  EXPECT_EQ(seqs[0], 1);
  // Strictly rising rather than consecutive: 1, 2, 3, 9 would pass, a repeat or a step back would
  // not.
  for (size_t i = 1; i < seqs.size(); ++i) EXPECT_LT(seqs[i - 1], seqs[i]);
  EXPECT_LE(seqs.back(), 20);
}

}  // namespace
}  // namespace salvo
