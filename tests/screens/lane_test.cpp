// The lane as the level camera frames it, rendered offscreen on real levels: the gates in the
// upper two thirds of a portrait screen, the cannon below them, the finish and the ring in
// view, the cannon chooser out of it. A thing's pixels are those that change when its
// renderers are switched off.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/render/gl/png_io.h"
#include "targets/ball_trail.h"
#include "tests/game/game_support.h"
#include "tests/render/render_fixture.h"
#include "tools/autoplay/autoplay.h"

namespace salvo {
namespace {

struct Level : gametest::World {
  Level(int index, int w, int h) : w(w), h(h), bot(*host) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    std::string why;
    EXPECT_TRUE(bot.open(index, &why)) << why;
    engine().setScreenSize({static_cast<float>(w), static_cast<float>(h)});
  }
  Frame render() {
    Frame f{w, h, {}};
    std::string error;
    EXPECT_TRUE(renderToPixels(engine(), w, h, f.rgba, &error)) << error;
    return f;
  }
  // Rows (y) of the pixels that the subtree of `root` draws in `shown`.
  std::vector<int> pixelRows(const Frame& shown, GameObject& root, int* sideColumns = nullptr) {
    std::vector<Component*> off;
    collect(root, off);
    Frame bare = render();
    for (Component* c : off) c->setEnabled(true);
    std::vector<int> rows;
    if (sideColumns) *sideColumns = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (colorDistance(shown.at(x, y), bare.at(x, y)) > 0.06f) {
          rows.push_back(y);
          if (sideColumns && (x < 2 || x >= w - 2)) ++*sideColumns;
        }
    return rows;
  }
  int w, h;
  autoplay::Bot bot;

 private:
  static void collect(GameObject& o, std::vector<Component*>& off) {
    for (auto& c : o.components())
      if (c->enabled() && (dynamic_cast<MeshRenderer*>(c.get()) || dynamic_cast<Graphic*>(c.get())))
        c->setEnabled(false), off.push_back(c.get());
    for (GameObject* ch : o.children()) collect(*ch, off);
  }
};

float share(const std::vector<int>& rows, int below) {
  if (rows.empty()) return 0;
  auto n = std::count_if(rows.begin(), rows.end(), [&](int y) { return y < below; });
  return static_cast<float>(n) / static_cast<float>(rows.size());
}

// From the 1st to the 99th percentile row: the height the thing covers, stray pixels aside.
int extent(std::vector<int> rows) {
  if (rows.size() < 100) return 0;
  std::sort(rows.begin(), rows.end());
  return rows[rows.size() * 99 / 100] - rows[rows.size() / 100];
}

struct Case {
  int index, w, h;
};

// Early and late levels: three gates in one column (level 1), both hub sides (2), a short row
// far down the range (14), wide ones near and far (50, 97, 100); and a taller phone.
TEST(Lane, GatesFillTheUpperTwoThirdsAndTheCannonTheRest) {
  const Case cases[] = {{0, 540, 960},  {1, 540, 960},  {13, 540, 960}, {49, 540, 960},
                        {96, 540, 960}, {99, 540, 960}, {1, 540, 1170}, {96, 540, 1170}};
  float portraitSum = 0;
  int portraitCount = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("level index " + std::to_string(c.index) + " at " + std::to_string(c.w) + "x" +
                 std::to_string(c.h));
    Level g(c.index, c.w, c.h);
    const int twoThirds = c.h * 2 / 3;
    Frame f = g.render();

    int sides = 0;
    std::vector<int> gates = g.pixelRows(f, g.obj("Targets"), &sides);
    ASSERT_GT(gates.size(), 3000u) << "the gates show";
    EXPECT_GT(share(gates, twoThirds), 0.98f) << "gate pixels above two thirds of the height";
    EXPECT_GT(*std::min_element(gates.begin(), gates.end()), c.h / 50) << "below the top edge";
    EXPECT_EQ(sides, 0) << "gate pixels on the screen's outermost columns";
    int tall = extent(gates);
    EXPECT_GT(tall, c.h / 5) << "the gates' height on screen";
    if (c.h * 9 == c.w * 16) portraitSum += static_cast<float>(tall) / c.h, ++portraitCount;

    GameObject* cannon = g.engine().findWithTag("cannon");
    ASSERT_NE(cannon, nullptr);
    std::vector<int> gun = g.pixelRows(f, *cannon);
    ASSERT_GT(gun.size(), 3000u) << "the cannon shows";
    EXPECT_LT(share(gun, twoThirds), 0.05f) << "cannon pixels above the lowest third";

    for (const char* path : {"Finish/FinishCube", "CatchRing"}) {
      std::vector<int> far = g.pixelRows(f, g.obj(path));
      EXPECT_GT(far.size(), 300u) << path << " shows";
      EXPECT_GT(share(far, c.h / 3), 0.9f) << path << " stands high up the screen";
    }
    EXPECT_TRUE(g.pixelRows(f, g.obj("ChooseCannon")).empty()) << "the chooser is out of view";
  }
  // On a 9:16 screen the gates take, on average, more than a third of the height.
  ASSERT_GT(portraitCount, 0);
  EXPECT_GT(portraitSum / portraitCount, 0.37f);
}

// Level 50 after its first gate broke: the second ball on its way, the armed gate lit and its
// glow on screen, the gates after it dimmed. SALVO_WRITE_SCREENSHOTS=DIR writes it as lane.png.
TEST(Lane, TheArmedPieceGlowsOnScreen) {
  Level g(49, 540, 960);
  auto& bot = g.bot;
  GameObject* first = bot.nextPiece();
  ASSERT_NE(first, nullptr);
  std::optional<long> at = bot.hitFrame(first);
  ASSERT_TRUE(at);
  bot.fireAt(*at);
  ASSERT_TRUE(bot.runUntil([&] { return bot.balls().empty() && CannonScriptFlags::check5; }, 600));
  GameObject* armed = bot.nextPiece();
  ASSERT_NE(armed, nullptr);
  ASSERT_NE(armed, first) << "the first shot broke its gate";
  at = bot.hitFrame(armed);
  ASSERT_TRUE(at);
  bot.fireAt(*at);
  g.run(14);
  ASSERT_EQ(bot.balls().size(), 1u);
  ASSERT_TRUE(bot.balls()[0]->get<BallTrail>()->lit());
  ASSERT_NE(armed->findChild("Trigger"), nullptr) << "not reached yet";

  Frame f = g.render();
  if (const char* dir = std::getenv("SALVO_WRITE_SCREENSHOTS"); dir && *dir) {
    std::string error;
    EXPECT_TRUE(gl::writePng(std::string(dir) + "/lane.png", f.w, f.h, f.rgba, &error)) << error;
  }
  // The same frame with the armed block unlit and no halo: the block's pixels are brighter lit.
  auto* block = armed->findChild("Block")->get<MeshRenderer>();
  GameObject* glow = armed->findChild("Glow");
  ASSERT_GT(block->emission, 0.1f);
  ASSERT_TRUE(glow->activeSelf());
  float emission = block->emission;
  block->emission = 0;
  glow->setActive(false);
  Frame unlit = g.render();
  block->emission = emission;
  glow->setActive(true);
  int brighter = 0, darker = 0;
  for (int y = 0; y < f.h; ++y)
    for (int x = 0; x < f.w; ++x) {
      Color a = f.at(x, y), b = unlit.at(x, y);
      float d = (a.r + a.g + a.b) - (b.r + b.g + b.b);
      brighter += d > 0.15f;
      darker += d < -0.15f;
    }
  EXPECT_GT(brighter, 800) << "glowing pixels";
  EXPECT_LT(darker, brighter / 20);
}

}  // namespace
}  // namespace salvo
