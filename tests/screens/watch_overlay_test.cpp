// `--watch` in the picture: while a saved file does not load, its error sits over the game;
// once fixed, it is gone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/wiring/game_host.h"
#include "flow/shared_flags.h"
#include "platform/core/content_watcher.h"
#include "platform/render/gl/window.h"
#include "tests/render/render_fixture.h"
#include "tests/support/temp_dir.h"

namespace salvo {
namespace {

namespace fs = std::filesystem;

// Boots the game headless on a private copy of the content, then breaks and restores one scene
// file while the host runs with watching on. Each stage runs frames so the watcher can notice the
// file, then checks two things: the watcher's error text and the number of panel-coloured pixels
// in a fresh render. The shared flags are reset before and after.
TEST(WatchOverlay, ShownWhileAFileDoesNotLoad) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  resetSharedFlags();
  test::TempDir dir;
  fs::path content = fs::path(dir.path()) / "content";
  fs::create_directories(content);
  for (const auto& e : fs::directory_iterator(SALVO_CONTENT_DIR))
    if (e.path().filename() != "levels")
      fs::copy(e.path(), content / e.path().filename(), fs::copy_options::recursive);
  HostOptions o;
  o.dataDir = dir / "data";
  o.contentDir = content.string();
  o.recordOnlyAnalytics = true;
  o.logToFile = false;
  o.watchContent = true;
  GameHost host(o);
  Engine& engine = host.engine();
  engine.setScreenSize({540, 960});
  ASSERT_TRUE(host.boot()) << host.bootError();
  engine.runFrames(2);

  // The panel's dark red across the top of the screen.
  auto panelPixels = [&] {
    Frame f{540, 960, {}};
    std::string error;
    EXPECT_TRUE(renderToPixels(engine, f.w, f.h, f.rgba, &error)) << error;
    return f.count(30, 20, 510, 60,
                   [](Color c) { return c.r > 0.2f && c.r < 0.5f && c.g < 0.15f && c.b < 0.2f; });
  };
  // The counted box runs from x 30 to 510 and y 20 to 60, so 480 * 40 = 19200 pixels: under 1920
  // means no panel, over 9600 means it is up.
  const int area = 480 * 40;
  EXPECT_LT(panelPixels(), area / 10);

  const fs::path scene = content / "scenes" / "Level1.json";
  std::string good;
  {
    std::ifstream in(scene);
    good.assign(std::istreambuf_iterator<char>(in), {});
  }
  // This is well-formed JSON, so the error has to come from what it holds, not its syntax. The
  // temporary stream closes at the semicolon, so the text is on disk before the next frame runs.
  std::ofstream(scene) << "{\"objects\": 3}";
  engine.runFrames(1);
  ASSERT_FALSE(engine.system<ContentWatcher>()->error().empty());
  EXPECT_GT(panelPixels(), area / 2);

  std::ofstream(scene) << good;
  engine.runFrames(1);
  EXPECT_TRUE(engine.system<ContentWatcher>()->error().empty());
  EXPECT_LT(panelPixels(), area / 10);
  resetSharedFlags();
}

}  // namespace
}  // namespace salvo
