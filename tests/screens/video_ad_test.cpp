// The window's rewarded video over the game, rendered offscreen at the phone size with the
// game's own renderer: the clip covers the level, its cross appears after two seconds, and its
// "learn more" button and countdown are where the clip's logic looks for presses.
// SALVO_WRITE_SCREENSHOTS=DIR also writes the frame as video.png (docs/screenshots).
#include <gtest/gtest.h>

#include "platform/ads/window_ads.h"
#include "platform/render/gl/png_io.h"
#include "platform/render/gl/video_ad_overlay.h"
#include "tests/game/game_support.h"
#include "tests/render/render_fixture.h"

namespace salvo {
namespace {

constexpr int kW = 540, kH = 960;

// One GL context for every frame: the overlay keeps its painter in it, as the window does.
struct Offscreen {
  Offscreen() {
    std::string error;
    WindowOptions o;
    o.width = kW;
    o.height = kH;
    win = gl::Window::open(o, true, &error);
    EXPECT_TRUE(win) << error;
    if (!win) return;
    EXPECT_TRUE(target.create(kW, kH, 4, &error)) << error;
  }
  // The open level, then the overlay on top when given.
  Frame render(Engine& engine, gl::VideoAdOverlay* overlay) {
    Frame f{kW, kH, {}};
    if (!win) return f;
    if (!renderer) renderer = std::make_unique<gl::Renderer>(engine.contentDir(), win->gles());
    engine.setScreenSize({kW, kH});
    gl::RenderOptions ro;
    ro.framebuffer = target.drawFbo();
    ro.shake = false;
    renderer->render(engine, kW, kH, ro);
    if (overlay) overlay->draw(target.drawFbo(), kW, kH, {kW, kH}, win->gles());
    target.read(f.rgba);
    return f;
  }
  std::unique_ptr<gl::Window> win;
  gl::RenderTarget target;
  std::unique_ptr<gl::Renderer> renderer;
};

int near(const Frame& f, const WindowAds::Rect& r, Color c) {
  return f.count(int(r.x), int(r.y), int(r.x + r.w), int(r.y + r.h),
                 [&](Color p) { return colorDistance(p, c) < 0.3f; });
}

TEST(Screens, RewardedVideoOverTheLevel) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  gametest::World g;
  g.engine().setScreenSize({kW, kH});
  ASSERT_TRUE(g.host->boot());
  g.run(2);
  Offscreen gpu;
  ASSERT_TRUE(gpu.win);
  WindowAds ads;
  ads.init("0a1b2c3d");
  gl::VideoAdOverlay overlay(ads, g.engine().contentDir());
  ads.showRewardedVideo();
  ASSERT_TRUE(overlay.showing());
  struct Release {
    gl::VideoAdOverlay& o;
    ~Release() { o.releaseGl(); }
  } release{overlay};
  Frame level = gpu.render(g.engine(), nullptr);
  ads.update(0.2f);
  Frame early = gpu.render(g.engine(), &overlay);
  for (int i = 0; i < 12; ++i) ads.update(0.25f);  // 3.2 s in
  EXPECT_EQ(ads.countdownText(), "REWARD IN 2");
  Frame later = gpu.render(g.engine(), &overlay);
  if (const char* dir = std::getenv("SALVO_WRITE_SCREENSHOTS"); dir && *dir) {
    std::string error;
    EXPECT_TRUE(gl::writePng(std::string(dir) + "/video.png", kW, kH, later.rgba, &error)) << error;
  }

  // The clip hides the level: nearly every pixel changed.
  int changed = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) changed += colorDistance(level.at(x, y), later.at(x, y)) > 0.06f;
  EXPECT_GT(changed, kW * kH * 8 / 10);

  Vec2 size{kW, kH};
  WindowAds::Rect cross = WindowAds::closeRect(size), more = WindowAds::learnMoreRect(size);
  const Color white{1, 1, 1, 1}, gold{1.0f, 0.8f, 0.28f, 1};
  EXPECT_LT(near(early, cross, white), cross.w * cross.h * 0.25f) << "no cross yet";
  EXPECT_GT(near(later, cross, white), cross.w * cross.h * 0.4f) << "the cross";
  EXPECT_GT(near(later, more, gold), more.w * more.h * 0.5f) << "learn more";
}

}  // namespace
}  // namespace salvo
