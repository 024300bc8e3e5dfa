// The restore of a revived attempt on a fixture of six pieces: which pieces hide, whose
// colliders come on, the log lines, and the attempt that broke as many pieces as there are.
#include <gtest/gtest.h>

#include "game_support.h"
#include "targets/return1.h"

namespace salvo {
namespace {

using gametest::World;

struct Restore : World {
  // The fixture loaded with the flags a revive leaves behind.
  Restore(bool pending, int count) {
    log::clearRecent();
    ButtonShieldFlags::n = pending;
    GreenFlags::count = count;
    Return1Flags::k = 7;
    EXPECT_TRUE(openFixture("restore.json"));
    run(1);
  }
  GameObject& piece(int n) { return obj("Targets/P" + std::to_string(n)); }
  bool on(const std::string& path) { return obj(path).get<MeshCollider>()->enabled(); }
  std::vector<std::string> restoreLog() {
    std::vector<std::string> out;
    for (auto& l : log::recent())
      if (l.find("AAAAAA") != std::string::npos || l.find("BBBBBB") != std::string::npos)
        out.push_back(l);
    return out;
  }
};

TEST(Restore, HidesTheBrokenPiecesAndArmsTheNext) {
  struct Case {
    bool pending;
    int count;
    int hidden;  // the first `hidden` pieces go
    int armed;   // the piece whose direct children's colliders come on; 0 = none
    bool pendingAfter;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {true, 3, 3, 4, false, {"P1AAAAAA", "P2AAAAAA", "P3AAAAAA", "P4AAAAAA", "4BBBBBB"}},
      {true, 1, 1, 2, false, {"P1AAAAAA", "P2AAAAAA", "2BBBBBB"}},
      {false, 3, 0, 0, false, {}},         // an ordinary level start
      {true, 0, 0, 0, true, {"0BBBBBB"}},  // nothing broken yet: the restore waits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "pending " << c.pending << " count " << c.count);
    Restore r(c.pending, c.count);
    EXPECT_EQ(Return1Flags::k, c.pending && c.count > 0 ? 6 : 0);
    for (int n = 1; n <= 6; ++n) EXPECT_EQ(r.piece(n).activeSelf(), n > c.hidden) << n;
    for (int n = 2; n <= 6; ++n) {
      std::string p = "Targets/P" + std::to_string(n);
      EXPECT_EQ(r.on(p + "/Trigger"), n == c.armed) << n;
      EXPECT_EQ(r.on(p + "/Block"), n == c.armed) << n;
      EXPECT_FALSE(r.on(p + "/Trigger/Deep")) << "grandchildren stay as they are";
    }
    EXPECT_EQ(ButtonShieldFlags::n, c.pendingAfter);
    EXPECT_EQ(r.restoreLog(), c.log);
    EXPECT_FALSE(r.on("Finish"));
    Return1& ret = *r.obj("Targets").get<Return1>();
    EXPECT_EQ(ret.Children.size(), c.pending ? static_cast<size_t>(c.hidden + (c.count > 0)) : 0u);
  }
}

// As many breaks as pieces, or more (ring breaks count): every piece goes, the finish the last
// piece would have opened comes on, and nothing is left pending.
TEST(Restore, AsManyBreaksAsPiecesOpensTheFinish) {
  for (int count : {6, 9}) {
    SCOPED_TRACE(count);
    Restore r(true, count);
    for (int n = 1; n <= 6; ++n) EXPECT_FALSE(r.piece(n).activeSelf()) << n;
    EXPECT_TRUE(r.on("Finish"));
    EXPECT_FALSE(ButtonShieldFlags::n);
    auto log = r.restoreLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "6BBBBBB");
  }
}

}  // namespace
}  // namespace salvo
