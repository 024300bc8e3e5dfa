// The level-loop scenario tests: the real game content on a game host with a temporary data
// directory (real SQLite), recording stand-ins for the outside services.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/wiring/game_host.h"
#include "flow/cube_script.h"
#include "flow/shared_flags.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/physics.h"
#include "platform/prefs/prefs.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"
#include "tests/support/temp_dir.h"

namespace salvo::flowtest {

using TempDir = salvo::test::TempDir;

class FlowTest : public ::testing::Test {
 protected:
  // Each test is a fresh process on a fresh install.
  void SetUp() override {
    resetSharedFlags();
    log::clearRecent();
  }
  void TearDown() override { host_.reset(); }

  // A new process on the same data directory (a restart): flags back to their initial values.
  GameHost& start(HostOptions o = {}) {
    host_.reset();
    resetSharedFlags();
    o.dataDir = dir_.path() + "/data";
    o.recordOnlyAnalytics = true;
    o.logToFile = false;
    host_ = std::make_unique<GameHost>(o);
    return *host_;
  }
  // The next start is a fresh install.
  void uninstall() {
    host_.reset();
    std::filesystem::remove_all(dir_.path() + "/data");
  }
  // Starts the game and lets the boot step open its level: the switch happens at the end of
  // the first frame, the level starts in the second.
  GameHost& boot(HostOptions o = {}) {
    start(o);
    EXPECT_TRUE(host_->boot());
    host_->runFrames(2);
    return *host_;
  }
  // Opens a level in the running process and lets it start.
  void openScene(int index) {
    engine().requestScene(index);
    host_->runFrames(2);
    EXPECT_EQ(engine().activeSceneIndex(), index);
  }
  // A run that resumes at level index `index`, as a stored "Last_Level" makes it.
  GameHost& openLevel(int index, HostOptions o = {}) {
    start(o);
    host_->prefs().setInt("Last_Level", index);
    host_->prefs().save();
    EXPECT_TRUE(host_->boot());
    host_->runFrames(2);
    EXPECT_EQ(engine().activeSceneIndex(), index);
    return *host_;
  }

  GameHost& host() { return *host_; }
  Engine& engine() { return host_->engine(); }
  GameObject& obj(const std::string& path) {
    GameObject* o = engine().scene().findPath(path);
    if (!o) throw std::runtime_error("no object " + path);
    return *o;
  }
  bool shown(const std::string& path) { return obj(path).activeInHierarchy(); }
  std::string label(const std::string& path) {
    auto* l = obj(path).getInChildren<TextLabel>();
    if (!l) throw std::runtime_error("no label on " + path);
    return l->text;
  }
  CubeScript& cube() { return *obj("Finish/FinishCube").get<CubeScript>(); }
  int pref(const std::string& key) { return host_->prefs().getInt(key, -12345); }
  // What a new process would read: only saved values count.
  std::map<std::string, int> saved() { return openSqlitePrefs(host_->options().dataDir)->all(); }

  // What the crate's break does: the finish cube's trigger is switched on.
  void openCube() { obj("Finish/FinishCube").get<MeshCollider>()->setEnabled(true); }
  // A ball (or any other body) appearing inside the finish cube's trigger.
  GameObject* putInCube(const std::string& tag = "ball",
                        const std::string& name = "CannonBall(Clone)") {
    GameObject* b = engine().createObject(name);
    b->tag = tag;
    b->transform.localPosition = obj("Finish/FinishCube").transform.position();
    b->transform.localScale = {0.45f, 0.45f, 0.45f};
    auto body = std::make_unique<Rigidbody>();
    body->gravity_ = false;
    b->addComponent(std::move(body));
    b->addComponent(std::make_unique<SphereCollider>());
    return b;
  }
  // One ball arrives: it enters during the frame's physics step.
  void arrive() {
    putInCube();
    engine().tick();
  }

  TempDir dir_;
  std::unique_ptr<GameHost> host_;
};

}  // namespace salvo::flowtest
