// The stored keys as a fresh install, a completed round of levels and an erase leave them.
#include <gtest/gtest.h>

#include "flow/pref_keys.h"
#include "flow_support.h"

namespace salvo {
namespace {

using flowtest::FlowTest;

TEST_F(FlowTest, FreshInstallReadsEveryDefaultAndStoresOnlyWhatItsStartsWrite) {
  GameHost& h = boot();
  for (const auto& kd : prefkeys::kAll) {
    SCOPED_TRACE(kd.key);
    int stored = h.prefs().hasKey(kd.key) ? h.prefs().getInt(kd.key, -999) : kd.fallback;
    EXPECT_EQ(stored, kd.fallback);
  }
  // The first level start writes back what it read; every other key waits for its event.
  std::map<std::string, int> expected{{"Last_Level", 0}, {"CannonId", 0}, {"Mute", 0}, {"Vibr", 0}};
  EXPECT_EQ(h.prefs().all(), expected);
  EXPECT_EQ(saved(), expected) << "each write is saved in its own step";
  EXPECT_EQ(CubeScriptFlags::checklevel, 101) << "no level completed yet";
  EXPECT_EQ(AdsScrFlags::nshield, 0);
  EXPECT_TRUE(SettingsFlags::mut);
  EXPECT_TRUE(SettingsFlags::vibr);
  EXPECT_EQ(engine().activeSceneIndex(), 0);
}

TEST_F(FlowTest, AfterAnEraseTheNextBootStartsOver) {
  {
    GameHost& h = boot();
    h.prefs().setInt(prefkeys::kLastLevel, 41);
    h.prefs().setInt(prefkeys::kCheckLevel, 40);
    h.prefs().setInt(prefkeys::kNShield, 13);
    ASSERT_TRUE(h.prefs().save());
  }
  GameHost& again = boot();
  EXPECT_EQ(engine().activeSceneIndex(), 41);
  EXPECT_EQ(CubeScriptFlags::checklevel, 40);
  again.prefs().deleteAll();
  EXPECT_TRUE(again.prefs().all().empty());
  boot();
  EXPECT_EQ(engine().activeSceneIndex(), 0);
  EXPECT_EQ(CubeScriptFlags::checklevel, 101);
}

}  // namespace
}  // namespace salvo
