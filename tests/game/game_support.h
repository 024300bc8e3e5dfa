// Shared pieces of the game's scenario tests: a game host on a temporary data directory, the
// fixture worlds, and small lookups.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/wiring/game_host.h"
#include "flow/shared_flags.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/physics.h"
#include "tests/support/temp_dir.h"

namespace salvo::gametest {

using TempDir = salvo::test::TempDir;

inline std::string fixtures(const std::string& rel) {
  return std::string(SALVO_TEST_FIXTURES) + "/game/" + rel;
}

// A game on a fresh data directory, as a new process would start it (flags at their initial
// values). `contentDir` defaults to the game's content.
struct World {
  explicit World(std::string contentDir = SALVO_CONTENT_DIR,
                 Platform platform = Platform::kAndroid) {
    resetSharedFlags();
    HostOptions o;
    o.dataDir = dir.path() + "/data";
    o.contentDir = std::move(contentDir);
    o.recordOnlyAnalytics = true;
    o.logToFile = false;
    o.platform = platform;
    host = std::make_unique<GameHost>(o);
  }
  ~World() { host.reset(); }

  Engine& engine() { return host->engine(); }
  Scene& scene() { return host->engine().scene(); }
  ScriptedInput& script() { return host->script(); }
  long frame() { return engine().frameCount(); }

  // Opens one of the fixture scenes (tests/fixtures/game/<file>) with the game's own templates,
  // at build index `index` (the level index its components see).
  bool openFixture(const std::string& file, int index = 0) {
    namespace fs = std::filesystem;
    std::string rel = fs::relative(fixtures(file), engine().contentDir()).string();
    std::vector<std::string> list(static_cast<size_t>(index) + 1, rel);
    engine().setBuildList(list);
    std::string error;
    bool ok = engine().loadSceneNow(index, &error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }

  GameObject* find(const std::string& path) { return scene().findPath(path); }
  GameObject& obj(const std::string& path) {
    GameObject* o = find(path);
    if (!o) throw std::runtime_error("no object " + path);
    return *o;
  }

  // Every live object with this name.
  std::vector<GameObject*> named(const std::string& name) {
    std::vector<GameObject*> out;
    for (auto& o : scene().objects())
      if (o->name == name) out.push_back(o.get());
    return out;
  }

  std::vector<RecordedEvent> events(const std::string& name) const {
    std::vector<RecordedEvent> out;
    for (auto& e : host->events())
      if (e.name == name) out.push_back(e);
    return out;
  }

  // Holds "Fire1" for the next frame only.
  void tap() {
    script().holdFrom(frame() + 1, true);
    script().holdFrom(frame() + 2, false);
  }
  void run(long frames) { host->runFrames(frames); }
  void seconds(double s) { host->runSeconds(s); }
  // Runs until `done` holds or `limit` frames have passed; true when it held.
  template <class F>
  bool runUntil(F done, long limit = 1200) {
    for (long i = 0; i < limit; ++i) {
      if (done()) return true;
      engine().tick();
    }
    return done();
  }

  TempDir dir;
  std::unique_ptr<GameHost> host;
};

inline int intProp(const RecordedEvent& e, const std::string& key) {
  for (auto& [k, v] : e.props.items)
    if (k == key) return std::get<int>(v);
  ADD_FAILURE() << e.name << " has no property " << key;
  return -1;
}

inline std::vector<std::string> propKeys(const RecordedEvent& e) {
  std::vector<std::string> keys;
  for (auto& [k, v] : e.props.items) keys.push_back(k);
  return keys;
}

inline void expectNear(const Vec3& a, const Vec3& b, float tol = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

}  // namespace salvo::gametest
