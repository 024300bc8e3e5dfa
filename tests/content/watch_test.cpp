// Live content editing (`--watch`): a copied content folder is edited, damaged and fixed while
// the game runs; the open level follows each change that loads and keeps running through one
// that does not.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "app/wiring/game_host.h"
#include "cannon/cannon_script.h"
#include "flow/pref_keys.h"
#include "flow/shared_flags.h"
#include "platform/core/content_watcher.h"
#include "platform/core/log.h"
#include "tests/support/temp_dir.h"

namespace salvo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class WatchContent : public ::testing::Test {
 protected:
  void SetUp() override {
    resetSharedFlags();
    content_ = fs::path(dir_.path()) / "content";
    fs::create_directories(content_);
    for (const auto& e : fs::directory_iterator(SALVO_CONTENT_DIR))
      if (e.path().filename() != "levels")  // the generator's sources
        fs::copy(e.path(), content_ / e.path().filename(), fs::copy_options::recursive);
    HostOptions o;
    o.dataDir = dir_ / "data";
    o.contentDir = content_.string();
    o.recordOnlyAnalytics = true;
    o.logToFile = false;
    o.watchContent = true;
    host_ = std::make_unique<GameHost>(o);
    ASSERT_TRUE(host_->boot()) << host_->bootError();
    watcher_ = engine().system<ContentWatcher>();
    ASSERT_TRUE(watcher_ && watcher_->watching());
    engine().runFrames(60);
  }
  void TearDown() override {
    host_.reset();
    resetSharedFlags();
  }
  Engine& engine() { return host_->engine(); }

  json read(const std::string& rel) {
    std::ifstream in(content_ / rel);
    return json::parse(in);
  }
  // As an editor saves: a new file renamed over the old one.
  void save(const std::string& rel, const std::string& text) {
    fs::path tmp = content_ / (rel + ".tmp~");
    std::ofstream(tmp) << text;
    fs::rename(tmp, content_ / rel);
  }
  // In place: truncated and written.
  void overwrite(const std::string& rel, const std::string& text) {
    std::ofstream(content_ / rel) << text;
  }
  int linesWith(const std::string& what) {
    int n = 0;
    for (const std::string& l : log::recent()) n += l.find(what) != std::string::npos;
    return n;
  }

  test::TempDir dir_;
  fs::path content_;
  std::unique_ptr<GameHost> host_;
  ContentWatcher* watcher_ = nullptr;
};

TEST_F(WatchContent, SceneEditedDamagedAndFixed) {
  host_->prefs().setInt(prefkeys::kMute, 1);
  host_->prefs().setInt(prefkeys::kNShield, 4);
  host_->prefs().save();
  auto prefsBefore = host_->prefs().all();
  const std::string scene = "scenes/Level1.json";
  json doc = read(scene);

  // An edit that loads: the open level is rebuilt from it at the end of the frame.
  doc["objects"].push_back({{"name", "WatchMarker"}});
  log::clearRecent();
  save(scene, doc.dump(1));
  const Scene* before = &engine().scene();
  engine().runFrames(1);
  EXPECT_NE(&engine().scene(), before);
  EXPECT_NE(engine().find("WatchMarker"), nullptr);
  EXPECT_EQ(engine().activeSceneIndex(), 0);
  EXPECT_EQ(watcher_->reloads(), 1);
  EXPECT_TRUE(watcher_->error().empty());
  EXPECT_EQ(linesWith("content reloaded: scenes/Level1.json"), 1);
  EXPECT_EQ(host_->prefs().all(), prefsBefore);
  engine().runFrames(30);
  EXPECT_NE(engine().find("Cannon(Clone)"), nullptr) << "the reloaded level starts as usual";

  // Damaged: the running scene stays, the error names file, JSON path and expectation.
  json bad = doc;
  bad["objects"].back()["active"] = "yes";
  log::clearRecent();
  overwrite(scene, bad.dump(1));
  const Scene* running = &engine().scene();
  long frame = engine().frameCount();
  engine().runFrames(20);
  EXPECT_EQ(&engine().scene(), running);
  EXPECT_EQ(engine().frameCount(), frame + 20);
  EXPECT_NE(engine().find("WatchMarker"), nullptr);
  EXPECT_EQ(watcher_->reloads(), 1);
  const std::string marker = "/objects/" + std::to_string(bad["objects"].size() - 1) + "/active";
  EXPECT_EQ(watcher_->error().rfind(scene + ": " + marker + ": expected", 0), 0u)
      << watcher_->error();
  EXPECT_EQ(watcher_->errorLines().substr(0, scene.size() + marker.size() + 2),
            scene + "\n" + marker + "\n");
  EXPECT_EQ(linesWith("content not reloaded"), 1);
  // Saved again, still broken (and as syntax this time): one more line, the scene still runs.
  overwrite(scene, "{\"objects\": [");
  engine().runFrames(5);
  EXPECT_EQ(&engine().scene(), running);
  EXPECT_NE(watcher_->error().find("expected valid JSON"), std::string::npos);
  EXPECT_EQ(linesWith("content not reloaded"), 2);

  // Fixed: reloaded, the error gone.
  doc["objects"].back()["name"] = "WatchMarker2";
  save(scene, doc.dump(1));
  engine().runFrames(1);
  EXPECT_NE(engine().find("WatchMarker2"), nullptr);
  EXPECT_EQ(engine().find("WatchMarker"), nullptr);
  EXPECT_EQ(watcher_->reloads(), 2);
  EXPECT_TRUE(watcher_->error().empty());
  EXPECT_EQ(host_->prefs().all(), prefsBefore);
}

TEST_F(WatchContent, TemplatesInUseReloadOthersDoNot) {
  // Another level's scene is not the open level: nothing happens.
  json other = read("scenes/Level2.json");
  other["objects"].push_back({{"name", "Elsewhere"}});
  save("scenes/Level2.json", other.dump(1));
  engine().runFrames(2);
  EXPECT_EQ(watcher_->reloads(), 0);

  // The cannon's template is loaded as the level starts, not named in the scene file.
  const std::string cannon = "Prefabs/Cannon.json";
  json doc = read(cannon);
  ASSERT_EQ(doc["components"][0]["type"], "CannonScript");
  doc["components"][0]["speed"] = 30.0;
  save(cannon, doc.dump(1));
  engine().runFrames(2);
  EXPECT_EQ(watcher_->reloads(), 1);
  GameObject* c = engine().find("Cannon(Clone)");
  ASSERT_NE(c, nullptr);
  EXPECT_FLOAT_EQ(c->get<CannonScript>()->speed, 30.0f);

  doc["components"][0]["speed"] = "fast";
  overwrite(cannon, doc.dump(1));
  engine().runFrames(2);
  EXPECT_EQ(watcher_->reloads(), 1);
  EXPECT_EQ(watcher_->error().rfind(cannon + ": /components/0/speed: expected", 0), 0u)
      << watcher_->error();
  c = engine().find("Cannon(Clone)");
  ASSERT_NE(c, nullptr) << "the old level keeps its cannon";
  EXPECT_FLOAT_EQ(c->get<CannonScript>()->speed, 30.0f);
  // Firing still makes balls from the old templates.
  host_->script().holdFrom(engine().frameCount() + 1, true);
  engine().runFrames(30);
  EXPECT_NE(engine().find("CannonBall(Clone)"), nullptr);
}

}  // namespace
}  // namespace salvo
