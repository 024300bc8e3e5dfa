// Live content editing (`--watch`): a copied content folder is edited, damaged and fixed while
// the game runs; the open level follows each change that loads and keeps running through one
// that does not.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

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
    start();
  }
  // A game on the copied folder, watching it.
  void start() {
    host_.reset();
    host_ = std::make_unique<GameHost>(options());
    ASSERT_TRUE(host_->boot()) << host_->bootError();
    watcher_ = engine().system<ContentWatcher>();
    ASSERT_TRUE(watcher_ && watcher_->watching());
    engine().runFrames(60);
  }
  HostOptions options() {
    HostOptions o;
    o.dataDir = dir_ / "data";
    o.contentDir = content_.string();
    o.recordOnlyAnalytics = true;
    o.logToFile = false;
    o.watchContent = true;
    return o;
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

// A content file that is not a regular file, or is far too large, is refused as the loader
// refuses any bad file: at boot, at a level change and under --watch, and the game goes on.
TEST_F(WatchContent, FilesThatAreNotRegularFilesAreRefusedByName) {
  struct Kind {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* expected;
  };
  const Kind kinds[] = {
      {"a folder", [](const fs::path& p) { fs::create_directory(p); },
       "expected a regular file, found a folder"},
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
       "expected a regular file, found a FIFO"},
      {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
       "expected a regular file, found a character device"},
      {"a file of 17 MB",
       [](const fs::path& p) {
         std::ofstream(p) << "{";
         fs::resize_file(p, size_t{17} << 20);  // sparse: costs no disk
       },
       "expected a file of at most 16777216 bytes"},
  };
  const std::string level1 = "scenes/Level1.json", level2 = "scenes/Level2.json";
  auto damage = [&](const Kind& k, const std::string& rel) {
    fs::remove(content_ / rel);
    k.make(content_ / rel);
  };
  const std::string text1 = read(level1).dump(1), text2 = read(level2).dump(1);
  auto repair = [&] {
    for (const auto& [rel, text] : {std::pair{level1, text1}, std::pair{level2, text2}}) {
      fs::remove_all(content_ / rel);
      overwrite(rel, text);
    }
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.what);
    // At boot: the game does not start, and says which file and why.
    host_.reset();
    damage(k, level1);
    {
      GameHost booting(options());
      EXPECT_FALSE(booting.boot());
      EXPECT_NE(booting.bootError().find(level1 + ": /: " + k.expected), std::string::npos)
          << booting.bootError();
    }
    repair();
    start();
    if (HasFatalFailure()) return;

    // At a level change: the open level stays and plays on.
    log::clearRecent();
    damage(k, level2);
    engine().requestScene(1);
    long frame = engine().frameCount();
    engine().runFrames(2);
    EXPECT_EQ(engine().activeSceneIndex(), 0);
    EXPECT_EQ(engine().frameCount(), frame + 2);
    EXPECT_EQ(linesWith("scene not loaded: "), 1);
    EXPECT_EQ(linesWith(level2 + ": /: " + k.expected), 1);

    // Under --watch, the open level's own file: it keeps running and the error shows.
    const Scene* running = &engine().scene();
    const int reloads = watcher_->reloads();
    damage(k, level1);
    engine().runFrames(3);
    EXPECT_EQ(&engine().scene(), running);
    EXPECT_EQ(watcher_->error(), level1 + ": /: " + k.expected);
    EXPECT_EQ(watcher_->reloads(), reloads);
    repair();
    engine().runFrames(2);
    EXPECT_TRUE(watcher_->error().empty()) << watcher_->error();
    EXPECT_EQ(watcher_->reloads(), reloads + 1) << "the repair is seen";
  }
}

// A folder that can be reached by a second name (a link beside it, a link back up) is watched
// once, by its own name: edits are still seen, and what is not watched is said once.
TEST_F(WatchContent, LinkedFoldersAreLeftOutAndSaidOnce) {
  fs::create_directory_symlink("scenes", content_ / "aaa-scenes");  // walked first, or last
  fs::create_directory_symlink("scenes", content_ / "zzz-scenes");
  fs::create_directory_symlink("..", content_ / "scenes" / "up");  // a loop
  log::clearRecent();
  start();
  if (HasFatalFailure()) return;
  EXPECT_EQ(linesWith("content not watched: aaa-scenes (a link to a folder)"), 1);
  EXPECT_EQ(linesWith("content not watched: zzz-scenes (a link to a folder)"), 1);
  EXPECT_EQ(linesWith("content not watched: scenes/up (a link to a folder)"), 1);
  EXPECT_EQ(linesWith("content not watched"), 3);

  json doc = read("scenes/Level1.json");
  doc["objects"].push_back({{"name", "WatchMarker"}});
  save("scenes/Level1.json", doc.dump(1));
  engine().runFrames(1);
  EXPECT_NE(engine().find("WatchMarker"), nullptr);
  EXPECT_EQ(watcher_->reloads(), 1);
  // A new folder walks the tree below it again: nothing new is said.
  fs::create_directory(content_ / "scenes" / "more");
  engine().runFrames(2);
  EXPECT_EQ(linesWith("content not watched"), 3);
}

}  // namespace
}  // namespace salvo
