// The install id every event carries: the device's random per-install id, kept across runs and
// renewed when the player erases progress.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/wiring/game_host.h"
#include "flow/shared_flags.h"
#include "tests/services/test_support.h"

namespace salvo {
namespace {

using namespace salvo::testing;

std::vector<nlohmann::json> eventsIn(const std::string& file) {
  std::vector<nlohmann::json> out;
  for (auto& l : readLines(file)) out.push_back(nlohmann::json::parse(l));
  return out;
}

std::unique_ptr<GameHost> bootGame(const std::string& data) {
  resetSharedFlags();
  HostOptions o;
  o.dataDir = data;
  o.logToFile = false;
  auto host = std::make_unique<GameHost>(o);
  EXPECT_TRUE(host->boot());
  host->runFrames(2);
  return host;
}

void click(GameHost& host, const std::string& path) {
  host.script().clickAt(host.engine().frameCount() + 1, path);
  host.runFrames(3);
}

void openChooser(GameHost& host) {
  click(host, "Canvas/Menu/StartMenu/CannonType");
  click(host, "CanvasCannon/CloseButton");
}

TEST(InstallId, EveryEventCarriesItAndErasingProgressRenewsIt) {
  TempDir dir;
  std::string data = dir / "data";
  std::string first, second;
  {
    auto host = bootGame(data);
    first = host->device().advertisingId();
    openChooser(*host);
    host->prefs().setInt("Last_Level", 7);
    host->prefs().save();
    click(*host, "Canvas/Menu/SettingsMenu/ResetProgress");
    click(*host, "Canvas/ResetConfirm/Card/Erase");
    EXPECT_FALSE(host->prefs().hasKey("Last_Level")) << "the erase button was not pressed";
    second = host->device().advertisingId();
    openChooser(*host);
  }
  EXPECT_NE(first, second);
  EXPECT_EQ(readLines(data + "/advertising_id"), std::vector<std::string>{second});
  {
    auto host = bootGame(data);  // the next run goes on with the new id
    EXPECT_EQ(host->device().advertisingId(), second);
    openChooser(*host);
  }
  auto events = eventsIn(data + "/events.jsonl");
  ASSERT_EQ(events.size(), 3u);
  for (auto& e : events) EXPECT_EQ(e["name"], "CANNONCLICK");
  EXPECT_EQ(events[0]["install"], first);
  EXPECT_EQ(events[1]["install"], second);
  EXPECT_EQ(events[2]["install"], second);
  EXPECT_EQ(events[0]["session"], events[1]["session"]);
  EXPECT_NE(events[1]["session"], events[2]["session"]);
}

}  // namespace
}  // namespace salvo
