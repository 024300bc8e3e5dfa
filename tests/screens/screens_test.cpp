// The real game's screens, rendered offscreen at the phone size: the start screen of level 1,
// a ball in flight, the game-over panel, the level-complete card and the cannon chooser; and the
// HUD at other window shapes. Each "it drew" check compares the frame with the same frame
// rendered once more with that thing's renderers switched off, so only the thing itself can
// make it pass. SALVO_WRITE_SCREENSHOTS=DIR also writes the frames there (start.png,
// midflight.png, gameover.png, levelcomplete.png, and the chooser's chooser.png,
// chooser-locked.png, newcannon.png: the images of docs/screenshots).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "cannon/rotator.h"
#include "flow/cube_script.h"
#include "flow/first_run_coach.h"
#include "flow/pref_keys.h"
#include "flow/timer.h"
#include "platform/render/gl/png_io.h"
#include "targets/lane_guide.h"
#include "tests/game/game_support.h"
#include "tests/render/render_fixture.h"
#include "tools/autoplay/autoplay.h"

namespace salvo {
namespace {

constexpr int kW = 540, kH = 960;

// A fresh game on level index 0, as the runner starts it; `boot` false leaves the start to the
// caller (the bot boots it its own way).
struct Game : gametest::World {
  explicit Game(bool boot = true, int width = kW, int height = kH) : w(width), h(height) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    engine().setScreenSize({static_cast<float>(w), static_cast<float>(h)});
    if (!boot) return;
    EXPECT_TRUE(host->boot());
    run(2);  // the boot step reloads index 0; the level starts
  }

  Frame render() {
    Frame f{w, h, {}};
    std::string error;
    EXPECT_TRUE(renderToPixels(engine(), w, h, f.rgba, &error, qualityStep(quality))) << error;
    return f;
  }
  int w, h;
  void save(const Frame& f, const std::string& name) {
    const char* dir = std::getenv("SALVO_WRITE_SCREENSHOTS");
    if (!dir || !*dir) return;
    if (quality != kHighStep) {
      // The other steps are written beside the committed images, to look at.
      std::string error;
      std::string stem = name.substr(0, name.rfind('.'));
      EXPECT_TRUE(
          gl::writePng(std::string(dir) + "/" + stem + "-step" + std::to_string(quality) + ".png",
                       f.w, f.h, f.rgba, &error))
          << error;
      return;
    }
    std::string error;
    EXPECT_TRUE(gl::writePng(std::string(dir) + "/" + name, f.w, f.h, f.rgba, &error)) << error;
  }

  int quality = kHighStep;  // the graphics quality step frames are drawn at

  Camera* camera() {
    Camera* best = nullptr;
    for (auto& o : scene().objects())
      if (auto* c = o->get<Camera>(); c && c->isActiveAndEnabled())
        if (!best || c->depth >= best->depth) best = c;
    return best;
  }

  // A one-frame press timed against Gate1's turn: `into` the block, or into the gap opposite.
  // The ball needs (z + 35) / (45 m/s x tick) frames to reach the gate, while the block turns.
  void fireAtGate1(bool intoBlock) {
    GameObject& gate = obj("Targets/Gate1");
    auto* rot = gate.get<Rotator>();
    ASSERT_NE(rot, nullptr) << "level 1's first gate turns at a constant rate";
    Vec3 hub = gate.transform.position();
    Vec3 block = gate.findChild("Trigger")->transform.position();
    float theta = std::atan2(block.y - hub.y, block.x - hub.x) / kDeg2Rad;
    float line = std::atan2(3 - hub.y, 0 - hub.x) / kDeg2Rad;
    int travel = static_cast<int>(std::lround((block.z + 35) / (45 * Engine::kTick)));
    long best = -1;
    float bestScore = 1e9f;
    for (int k = 1; k <= 200; ++k) {
      float miss = std::fmod(std::fabs(theta + rot->speed * (k + travel) - line), 360.0f);
      miss = std::min(miss, 360 - miss);
      float score = intoBlock ? miss : -miss;
      if (score < bestScore - 0.5f) bestScore = score, best = frame() + k;
    }
    // A press where no UI element tagged "Settings" is on top.
    script().add({frame() + 1, "pointer", nlohmann::json::array({270, 700})});
    script().holdFrom(best, true);
    script().holdFrom(best + 1, false);
    run(best + 1 - frame());
  }
};

// Switches off every renderer and UI graphic of an object's subtree, or one graphic, while in
// scope.
class Hidden {
 public:
  explicit Hidden(GameObject& root) { collect(root); }
  explicit Hidden(Graphic& one) { off(one); }
  ~Hidden() {
    for (Component* c : off_) c->setEnabled(true);
  }

 private:
  std::vector<Component*> off_;
  void off(Component& c) {
    if (!c.enabled()) return;
    c.setEnabled(false);
    off_.push_back(&c);
  }
  void collect(GameObject& o) {
    for (auto& c : o.components())
      if (dynamic_cast<MeshRenderer*>(c.get()) || dynamic_cast<Graphic*>(c.get())) off(*c);
    for (GameObject* ch : o.children()) collect(*ch);
  }
};

bool differs(const Color& a, const Color& b) {
  return colorDistance(a, b) > 0.06f;
}

// Pixels of rect r that differ between the two frames.
int changed(const Frame& a, const Frame& b, ScreenRect r = {0, 0, kW, kH}) {
  int n = 0;
  for (int y = std::max(0, int(r.y)); y < std::min(kH, int(r.y + r.h)); ++y)
    for (int x = std::max(0, int(r.x)); x < std::min(kW, int(r.x + r.w)); ++x)
      n += differs(a.at(x, y), b.at(x, y));
  return n;
}

// A real picture: many colours, no colour covering most of it.
void expectNotBlank(const Frame& f) {
  std::map<uint32_t, int> counts;
  for (size_t i = 0; i + 3 < f.rgba.size(); i += 4)
    ++counts[f.rgba[i] << 16 | f.rgba[i + 1] << 8 | f.rgba[i + 2]];
  int top = 0;
  for (auto& [c, n] : counts) top = std::max(top, n);
  EXPECT_GT(counts.size(), 2000u);
  EXPECT_LT(top, f.w * f.h / 3) << "one colour covers a third of the frame";
}

// The label shows `text`, and its text colour appears inside its rectangle because of it.
void expectLabelDrew(Game& g, const Frame& shown, const std::string& path,
                     const std::string& text) {
  SCOPED_TRACE(path);
  GameObject& o = g.obj(path);
  auto* label = o.get<TextLabel>();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(plainText(label->text), text);
  ScreenRect r = g.engine().system<UiSystem>()->screenRectOf(o);
  ASSERT_GT(r.w * r.h, 100) << "on screen";
  Frame bare;
  {
    Hidden h(*label);  // its own text only: a label object may carry a backdrop image too
    bare = g.render();
  }
  // Pixels the label turned into its text colour, and pixels it changed outside its rectangle.
  int ink = 0, outside = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      if (!differs(shown.at(x, y), bare.at(x, y))) continue;
      if (!r.contains({x + 0.5f, y + 0.5f}))
        ++outside;
      else if (colorDistance(shown.at(x, y), label->color) < 0.12f)
        ++ink;
    }
  EXPECT_GE(ink, 30) << "text colour pixels";
  EXPECT_LE(outside, ink / 10) << "drawn outside its rectangle";
}

// Where a world point lands on screen.
Vec2 project(Game& g, Vec3 p) {
  return RenderWorld::project(*g.camera(), p, kW, kH);
}

// The three screens pass the same checks at every quality step, each of which changes the
// look: soft shadows, hard ones, none, and a scene at 3/4 and 1/2 of the resolution.
class ScreensAtQuality : public testing::TestWithParam<int> {};
std::string stepName(const testing::TestParamInfo<int>& p) {
  static const char* names[] = {"High", "HardShadows", "Low", "LowThreeQuarters", "LowHalf"};
  return names[p.param];
}
INSTANTIATE_TEST_SUITE_P(Step, ScreensAtQuality, testing::Range(kHighStep, kLastStep + 1),
                         stepName);

TEST_P(ScreensAtQuality, StartScreenOfLevelOne) {
  Game g;
  g.quality = GetParam();
  ASSERT_EQ(g.engine().activeSceneIndex(), 0);
  Frame f = g.render();
  g.save(f, "start.png");
  expectNotBlank(f);
  expectLabelDrew(g, f, "Canvas/CurrentLevel", "1");
  expectLabelDrew(g, f, "Canvas/NextLevel", "2");
  expectLabelDrew(g, f, "Canvas/StartText", "TAP TO START");
  expectLabelDrew(g, f, "Canvas/ScoreTextFinal", "0");
  // The hint teaches the real rule: a tap, then a wait (a press in flight voids the ball).
  EXPECT_EQ(g.obj("Canvas/Menu/StartMenu/Hint").get<TextLabel>()->text,
            "TAP TO FIRE \u00b7 WAIT FOR YOUR BALL");

  // The cannon stands in the lower part of the screen, below the gates.
  GameObject* cannon = g.engine().findWithTag("cannon");
  ASSERT_NE(cannon, nullptr);
  Frame noCannon;
  {
    Hidden h(*cannon);
    noCannon = g.render();
  }
  int lower = changed(f, noCannon, {0, kH * 0.6f, kW, kH * 0.4f});
  EXPECT_GT(lower, 8000) << "cannon pixels in the lower part";
  EXPECT_GT(lower, changed(f, noCannon) * 0.9);

  // Every piece is in view, above the cannon.
  GameObject& targets = g.obj("Targets");
  ASSERT_GE(targets.children().size(), 4u) << "three gates and the crate";
  for (GameObject* piece : targets.children()) {
    SCOPED_TRACE(piece->name);
    Vec2 at = project(g, piece->transform.position());
    EXPECT_TRUE(at.x > 0 && at.x < kW && at.y > 0 && at.y < kH * 0.6f) << at.x << "," << at.y;
    Frame without;
    {
      Hidden h(*piece);
      without = g.render();
    }
    EXPECT_GT(changed(f, without), 400);
  }
}

TEST_P(ScreensAtQuality, BallInFlight) {
  Game g;
  g.quality = GetParam();
  g.fireAtGate1(true);
  g.run(12);
  auto balls = g.named("CannonBall(Clone)");
  ASSERT_EQ(balls.size(), 1u) << "one ball in the air";
  GameObject& ball = *balls[0];
  Vec3 c = ball.transform.position();
  ASSERT_GT(c.z, -33) << "left the barrel";
  ASSERT_LT(c.z, -19) << "not at the first gate yet";
  EXPECT_FALSE(g.obj("Canvas/StartText").activeInHierarchy()) << "the shot hid the start screen";

  Frame f = g.render();
  g.save(f, "midflight.png");
  expectNotBlank(f);
  expectLabelDrew(g, f, "Canvas/CubeCounter/Pill", "8 BALLS TO GO");
  Frame noBall;
  {
    Hidden h(ball);
    noBall = g.render();
  }
  // The ball's disc on screen: drawn by the ball, in its dark grey, shaded.
  Vec2 at = project(g, c);
  float radius = std::fabs(project(g, c + Vec3{0.225f, 0, 0}).x - at.x);
  ASSERT_GT(radius, 3) << "big enough to see";
  int disc = 0, drawn = 0, grey = 0;
  for (int y = int(at.y - radius); y <= int(at.y + radius); ++y)
    for (int x = int(at.x - radius); x <= int(at.x + radius); ++x) {
      if (x < 0 || y < 0 || x >= kW || y >= kH) continue;
      if (std::hypot(x + 0.5f - at.x, y + 0.5f - at.y) > radius * 0.8f) continue;
      ++disc;
      Color p = f.at(x, y);
      drawn += differs(p, noBall.at(x, y));
      float hi = std::max({p.r, p.g, p.b}), lo = std::min({p.r, p.g, p.b});
      grey += hi < 0.5f && hi - lo < 0.08f;
    }
  ASSERT_GT(disc, 0);
  EXPECT_GT(drawn, disc * 0.8) << "of " << disc << " disc pixels";
  EXPECT_GT(grey, disc * 0.8) << "of " << disc << " disc pixels";
  // Nothing but the ball (and its shadow on the lane below) changed, its streak aside.
  Frame noTrail;
  {
    Hidden h(g.obj(ball.path() + "/Trail"));
    noTrail = g.render();
  }
  EXPECT_LT(changed(noTrail, noBall), disc * 6);
  // The streak is lit (no press has voided the ball) and trails behind it: below it on screen.
  int streak = changed(f, noTrail);
  EXPECT_GT(streak, disc);
  EXPECT_GT(changed(f, noTrail, {0, at.y + radius, kW, kH}), streak * 0.8);
}

// On level 2: level 1's first piece stands on the ball's line, with no gap to fire into.
TEST_P(ScreensAtQuality, GameOverPanel) {
  Game g(false);
  g.quality = GetParam();
  autoplay::Bot bot(*g.host);
  std::string why;
  ASSERT_TRUE(bot.open(1, &why)) << why;
  g.fireAtGate1(false);
  ASSERT_TRUE(g.runUntil([&] { return !g.events("LEVELFAILED").empty(); }, 400));
  g.run(60);  // the panel has come up
  GameObject& panel = g.obj("Canvas/Panel");
  EXPECT_FLOAT_EQ(panel.transform.localScale.x, 1);

  Frame f = g.render();
  g.save(f, "gameover.png");
  expectNotBlank(f);
  expectLabelDrew(g, f, "Canvas/Panel/Caption", "OOPS!");
  expectLabelDrew(g, f, "Canvas/Panel/Reason", "MISSED");
  expectLabelDrew(g, f, "Canvas/Panel/ScoreResult", "0");
  expectLabelDrew(g, f, "Canvas/Panel/ScoreRecord", "BEST 0");
  expectLabelDrew(g, f, "Canvas/Panel/Restart/RestartText", "RESTART");
  // The whole seconds left, rounded up, inside the countdown ring.
  float left = g.obj("Canvas/Panel/Countdown").get<Timer>()->time;
  ASSERT_GT(left, 8.0f);
  ASSERT_LT(left, 10.0f);
  expectLabelDrew(g, f, "Canvas/Panel/Countdown/Seconds", left > 9 ? "10" : "9");
  expectLabelDrew(g, f, "Canvas/Panel/Revive/ReviveText", "REVIVE");
  // The card stands in the middle of the screen, over the dimmed level.
  GameObject& card = g.obj("Canvas/Panel/Card");
  ScreenRect r = g.engine().system<UiSystem>()->screenRectOf(card);
  EXPECT_TRUE(r.x < kW / 2 && r.x + r.w > kW / 2 && r.y < kH / 2 && r.y + r.h > kH / 2);
  Frame noCard;
  {
    Hidden h(*card.get<Image>());
    noCard = g.render();
  }
  EXPECT_GT(changed(f, noCard, r), r.w * r.h * 0.5);
}

// Level 1 played to its end by the bot: the card around the next-level button, faded in.
TEST_P(ScreensAtQuality, LevelCompleteCard) {
  Game g(false);
  g.quality = GetParam();
  autoplay::Bot bot(*g.host);
  std::string why;
  ASSERT_TRUE(bot.open(0, &why)) << why;
  autoplay::Result played = bot.complete();
  ASSERT_TRUE(played.ok) << played.why;
  g.run(30);  // the card has faded in
  const std::string score = g.obj("Canvas/ScoreTextFinal").get<TextLabel>()->text;
  ASSERT_NE(score, "0");

  Frame f = g.render();
  g.save(f, "levelcomplete.png");
  expectNotBlank(f);
  expectLabelDrew(g, f, "Canvas/LevelCard/Level", "LEVEL 1");
  expectLabelDrew(g, f, "Canvas/LevelCard/Complete", "COMPLETE!");
  expectLabelDrew(g, f, "Canvas/LevelCard/Score", score);
  expectLabelDrew(g, f, "Canvas/LevelCard/Best", "BEST " + score);  // no failure stored a record
  expectLabelDrew(g, f, "Canvas/NextLevelButton/NextLevelText", "CONTINUE");
  GameObject& card = g.obj("Canvas/LevelCard");
  ScreenRect r = g.engine().system<UiSystem>()->screenRectOf(card);
  Frame noCard;
  {
    Hidden h(*card.get<Image>());
    noCard = g.render();
  }
  EXPECT_GT(changed(f, noCard, r), r.w * r.h * 0.5) << "the card drew";
}

// Losing focus pauses the engine; "PAUSED" then shows over the game, and goes with the pause.
TEST(Screens, PausedOverlay) {
  Game g;
  g.run(10);
  EXPECT_FALSE(g.obj("Canvas/PauseOverlay/Veil").activeSelf());
  g.engine().setPaused(true);
  Frame f = g.render();
  expectNotBlank(f);
  expectLabelDrew(g, f, "Canvas/PauseOverlay/Veil/PausedText", "PAUSED");
  g.engine().setPaused(false);
  EXPECT_FALSE(g.obj("Canvas/PauseOverlay/Veil").activeSelf());
}

// The cannon chooser at an unlocked stop and at a locked one, and the start screen of level 2
// with the marker of the design it unlocked.
TEST(Screens, CannonChooser) {
  Game g;
  auto click = [&](const std::string& path) {
    g.script().clickAt(g.frame() + 1, path);
    g.run(1);
  };
  auto* ui = g.engine().system<UiSystem>();
  click("Canvas/Menu/StartMenu/CannonType");
  g.run(30);
  Frame open = g.render();
  g.save(open, "chooser.png");
  expectNotBlank(open);
  expectLabelDrew(g, open, "CanvasCannon/Name", "CLASSIC");
  expectLabelDrew(g, open, "CanvasCannon/ChooseButton/Label", "CHOOSE");
  // The design on its pedestal fills the middle of the view.
  Frame noModel;
  {
    Hidden h(g.obj("ChooseCannon/Stops/Stop1/Display"));
    noModel = g.render();
  }
  EXPECT_GT(changed(open, noModel, {kW * 0.2f, kH * 0.3f, kW * 0.6f, kH * 0.4f}), 15000);

  click("CanvasCannon/rightarrow");
  g.run(30);
  Frame locked = g.render();
  g.save(locked, "chooser-locked.png");
  expectLabelDrew(g, locked, "CanvasCannon/Name", "CIRCUS");
  expectLabelDrew(g, locked, "CanvasCannon/InfoText", "REACH LEVEL 2");
  GameObject& lock = g.obj("CanvasCannon/ChooseButton/Lock");
  ASSERT_TRUE(lock.activeInHierarchy());
  Frame noLock;
  {
    Hidden h(lock);
    noLock = g.render();
  }
  EXPECT_GT(changed(locked, noLock, ui->screenRectOf(lock)), 400) << "the lock drew";

  // Level 2 announces the striped design on the start screen.
  click("CanvasCannon/CloseButton");
  g.engine().requestScene(1);
  g.run(40);
  GameObject& marker = g.obj("Canvas/Menu/StartMenu/CannonType/NewCannon");
  ASSERT_TRUE(marker.activeInHierarchy());
  Frame start = g.render();
  g.save(start, "newcannon.png");
  Frame noMarker;
  {
    Hidden h(marker);
    noMarker = g.render();
  }
  EXPECT_GT(changed(start, noMarker, ui->screenRectOf(marker)), 300) << "the marker drew";
}

bool meet(const ScreenRect& a, const ScreenRect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

bool inside(const ScreenRect& in, const ScreenRect& out) {
  const float e = 0.5f;  // rounding
  return in.x >= out.x - e && in.y >= out.y - e && in.x + in.w <= out.x + out.w + e &&
         in.y + in.h <= out.y + out.h + e;
}

std::string str(const ScreenRect& r) {
  char b[96];
  std::snprintf(b, sizeof b, "(%.0f, %.0f, %.0f x %.0f)", r.x, r.y, r.w, r.h);
  return b;
}

// One state of the HUD at a window shape: the shown ones of `items` (paths) lie inside the
// screen (`within` empty) or inside `within`, and no two of them meet; and every text drawn
// on the canvas draws inside its own rectangle (a text too long for it would spill over),
// unless `texts` is off (a second look at the same frame).
void expectLaidOut(Game& g, const std::vector<std::string>& items, const std::string& within = "",
                   bool texts = true) {
  auto* ui = g.engine().system<UiSystem>();
  ScreenRect bounds{0, 0, static_cast<float>(g.w), static_cast<float>(g.h)};
  if (!within.empty()) {
    ScreenRect card = ui->screenRectOf(g.obj(within));
    EXPECT_TRUE(inside(card, bounds)) << within << " " << str(card) << " leaves the screen";
    bounds = card;
  }
  std::vector<std::pair<std::string, ScreenRect>> shown;
  for (const std::string& path : items)
    if (GameObject& o = g.obj(path); o.activeInHierarchy()) {
      ScreenRect r = ui->screenRectOf(o);
      EXPECT_TRUE(inside(r, bounds)) << path << " " << str(r) << " leaves " << str(bounds);
      for (auto& [other, q] : shown)
        EXPECT_FALSE(meet(r, q)) << path << " " << str(r) << " meets " << other << " " << str(q);
      shown.emplace_back(path, r);
    }
  EXPECT_GE(shown.size(), 3u);
  if (!texts) return;

  Frame f = g.render();
  std::vector<ScreenRect> textRects;
  std::vector<std::unique_ptr<Hidden>> off;
  for (const UiDrawItem& it : ui->drawList())
    if (it.kind == UiDrawItem::kText && !plainText(it.text).empty()) {
      ScreenRect r = it.screenRect();
      textRects.push_back({r.x - 2, r.y - 2, r.w + 4, r.h + 4});  // the outline's pixels
      off.push_back(std::make_unique<Hidden>(*const_cast<Graphic*>(it.graphic)));
    }
  Frame bare = g.render();
  off.clear();
  int ink = 0, spilled = 0;
  float x0 = 1e9f, y0 = 1e9f, x1 = -1, y1 = -1;  // around the spilled pixels
  for (int y = 0; y < g.h; ++y)
    for (int x = 0; x < g.w; ++x) {
      if (!differs(f.at(x, y), bare.at(x, y))) continue;
      ++ink;
      Vec2 p{x + 0.5f, y + 0.5f};
      if (std::none_of(textRects.begin(), textRects.end(),
                       [&](const ScreenRect& r) { return r.contains(p); })) {
        ++spilled;
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
      }
    }
  EXPECT_GT(ink, 200) << "the texts drew";
  EXPECT_LE(spilled, ink / 200) << "text pixels outside their rectangles, in "
                                << str({x0, y0, x1 - x0, y1 - y0});
}

// At a narrow phone, a very tall one, a wide window and the reference shape, nothing of the
// HUD leaves the screen or covers another part of it: the start screen, the cannon chooser,
// play, the game-over panel and the level-complete card.
TEST(Screens, HudFitsEveryWindowShape) {
  const std::vector<std::string> header = {"Canvas/CurrentLevel", "Canvas/ProgressBar",
                                           "Canvas/NextLevel", "Canvas/ScoreTextFinal"};
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  for (auto [w, h] : {std::pair{320, 568}, {320, 960}, {1280, 720}, {kW, kH}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    {
      Game g(true, w, h);
      g.obj("Canvas/Shield").setActive(true);  // where it stands when a shield can be had
      {
        SCOPED_TRACE("start screen");
        expectLaidOut(
            g, with(header, {"Canvas/StartText", "Canvas/Menu/StartMenu/Title",
                             "Canvas/Menu/StartMenu/Hint", "Canvas/Menu/StartMenu/CannonType",
                             "Canvas/Menu/SettingsMenu/Unmute", "Canvas/Menu/SettingsMenu/VibrOn",
                             "Canvas/Menu/SettingsMenu/ResetProgress", "Canvas/Shield",
                             "Canvas/CubeCounter/Pill"}));
      }
      {
        SCOPED_TRACE("cannon chooser");
        g.script().clickAt(g.frame() + 1, "Canvas/Menu/StartMenu/CannonType");
        g.run(30);
        std::vector<std::string> parts;
        for (const char* p : {"Title", "Name", "Dots", "CloseButton", "leftarrow", "rightarrow",
                              "InUse", "InfoText", "ChooseButton"})
          parts.push_back(std::string("CanvasCannon/") + p);
        expectLaidOut(g, parts);
        g.script().clickAt(g.frame() + 1, "CanvasCannon/CloseButton");
        g.run(30);
      }
      // A tap in the open middle of the screen fires and hides the start screen.
      g.script().add({g.frame() + 1, "pointer", nlohmann::json::array({w / 2, h * 0.62})});
      g.tap();
      g.run(20);
      ASSERT_FALSE(g.obj("Canvas/Menu/StartMenu").activeInHierarchy()) << "the shot started play";
      g.obj("Canvas/Shield").setActive(true);
      g.obj("Canvas/HoldHint").setActive(true);  // where it stands once no piece is left
      {
        SCOPED_TRACE("play");
        expectLaidOut(g, with(header, {"Canvas/CubeCounter/Pill", "Canvas/Shield",
                                       "Canvas/HoldHint/Hold", "Canvas/HoldHint/Why"}));
      }
      g.obj("Canvas/HoldHint").setActive(false);
      g.obj("Finish/FinishCube").get<CubeScript>()->NextLevel();
      g.run(30);
      {
        SCOPED_TRACE("level complete");
        expectLaidOut(g,
                      {"Canvas/LevelCard/Level", "Canvas/LevelCard/Complete",
                       "Canvas/LevelCard/Score", "Canvas/LevelCard/Best", "Canvas/NextLevelButton"},
                      "Canvas/LevelCard");
        expectLaidOut(g, with(header, {"Canvas/LevelCard"}), "", false);
      }
    }
    {
      Game g(true, w, h);
      Test1Flags::checkball1 = true;  // a returned copy reaches the cannon
      GameObject* copy = g.engine().createSphere();
      copy->transform.localPosition = {0, 3.5f, -35.5f};
      copy->add<Rigidbody>()->setUseGravity(false);
      ASSERT_TRUE(g.runUntil([&] { return !g.events("LEVELFAILED").empty(); }, 10));
      g.run(60);
      SCOPED_TRACE("game over");
      // The longest reason the line gives.
      g.obj("Canvas/Panel/Reason").get<TextLabel>()->text = "TOO EARLY: WAIT FOR YOUR BALL";
      expectLaidOut(g,
                    {"Canvas/Panel/Caption", "Canvas/Panel/Reason", "Canvas/Panel/ScoreResult",
                     "Canvas/Panel/ScoreRecord", "Canvas/Panel/Countdown", "Canvas/Panel/Revive",
                     "Canvas/Panel/Restart"},
                    "Canvas/Panel/Card");
      expectLaidOut(g, {"Canvas/CurrentLevel", "Canvas/NextLevel", "Canvas/Panel/Card"}, "", false);
    }
  }
}

// Where a subtree's meshes land on screen, as the level camera sees them: the rectangle around
// the projected corners of every shown renderer's box.
struct Projected {
  ScreenRect rect() const { return {x0, y0, x1 - x0, y1 - y0}; }
  bool empty() const { return x0 > x1; }
  void add(GameObject& o, const Camera& cam, Vec2 screen) {
    if (!o.activeInHierarchy()) return;
    for (auto& c : o.components())
      if (auto* mr = dynamic_cast<MeshRenderer*>(c.get()); mr && mr->enabled()) {
        const float hy = mr->mesh == "cylinder" ? 1.0f : 0.5f;  // the cylinder is 2 tall
        for (int i = 0; i < 8; ++i) {
          Vec3 p = o.transform.transformPoint(
              {i & 1 ? 0.5f : -0.5f, i & 2 ? hy : -hy, i & 4 ? 0.5f : -0.5f});
          Vec2 q;
          if (!cam.worldToScreen(p, screen, q)) continue;
          x0 = std::min(x0, q.x), y0 = std::min(y0, q.y);
          x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
        }
      }
    for (GameObject* ch : o.children()) add(*ch, cam, screen);
  }
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
};

// The score, the counter and the start screen's title block stand clear of what the player
// aims at: the catch ring, the finish cube and every gate, wherever the gates turn or swing,
// on early and late levels and at every window shape the HUD is laid out for.
TEST(Screens, HudLeavesTheLaneInView) {
  const std::pair<int, int> shapes[] = {{320, 568}, {320, 960}, {1280, 720}, {kW, kH}};
  for (int index : {0, 1, 13, 49, 99}) {
    SCOPED_TRACE("level index " + std::to_string(index));
    gametest::World g;
    autoplay::Bot bot(*g.host);
    std::string why;
    ASSERT_TRUE(bot.open(index, &why)) << why;
    Camera* cam = g.find("Main Camera") ? g.obj("Main Camera").get<Camera>() : nullptr;
    ASSERT_NE(cam, nullptr);

    // What to keep clear, per shape, swept over the gates' turns on the start screen.
    struct Aim {
      std::string name;
      GameObject* root;
      Projected at[std::size(shapes)];
    };
    std::vector<Aim> aims = {{"CatchRing", &g.obj("CatchRing"), {}},
                             {"FinishCube", &g.obj("Finish/FinishCube"), {}}};
    for (GameObject* piece : g.obj("Targets").children())
      aims.push_back({"Targets/" + piece->name, piece, {}});
    for (int f = 0; f < 240; ++f) {
      for (Aim& a : aims)
        for (size_t s = 0; s < std::size(shapes); ++s)
          a.at[s].add(*a.root, *cam,
                      {static_cast<float>(shapes[s].first), static_cast<float>(shapes[s].second)});
      g.run(1);
    }
    for (const Aim& a : aims)
      for (const Projected& p : a.at) ASSERT_FALSE(p.empty()) << a.name << " is in view";

    auto expectClear = [&](const std::vector<std::string>& hud) {
      auto* ui = g.engine().system<UiSystem>();
      for (size_t s = 0; s < std::size(shapes); ++s) {
        auto [w, h] = shapes[s];
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        g.engine().setScreenSize({static_cast<float>(w), static_cast<float>(h)});
        g.run(2);  // the counter finds its spot at the new shape
        int shown = 0;
        for (const std::string& path : hud) {
          GameObject& o = g.obj(path);
          if (!o.activeInHierarchy()) continue;
          ++shown;
          ScreenRect r = ui->screenRectOf(o);
          for (const Aim& a : aims)
            EXPECT_FALSE(meet(r, a.at[s].rect()))
                << path << " " << str(r) << " covers " << a.name << " " << str(a.at[s].rect());
        }
        EXPECT_EQ(shown, static_cast<int>(hud.size())) << "all of them show";
      }
    };
    {
      SCOPED_TRACE("start screen");
      // On level 1 of a fresh install the coach's line stands where the start hint stood.
      const char* hint =
          g.obj("Canvas/Coach").activeSelf() ? "Canvas/Coach/Line" : "Canvas/Menu/StartMenu/Hint";
      expectClear(
          {"Canvas/ScoreTextFinal", "Canvas/Menu/StartMenu/Title", hint, "Canvas/StartText"});
    }
    g.engine().setScreenSize({kW, kH});
    g.script().add({g.frame() + 1, "pointer", nlohmann::json::array({kW / 2, kH * 0.62})});
    g.tap();
    g.run(20);
    ASSERT_FALSE(g.obj("Canvas/Menu/StartMenu").activeInHierarchy()) << "the shot started play";
    {
      SCOPED_TRACE("play");
      expectClear({"Canvas/ScoreTextFinal", "Canvas/CubeCounter/Pill"});
    }
  }
}

// A shield taken from the stock shows on the cannon until its ball leaves.
TEST(Screens, ReadyShieldOnTheCannon) {
  Game g(false);
  g.host->prefs().setInt(prefkeys::kLastLevel, 1);
  g.host->prefs().setInt(prefkeys::kCheckLevel, 0);
  g.host->prefs().setInt(prefkeys::kNShield, 2);
  g.host->prefs().save();
  ASSERT_TRUE(g.host->boot());
  g.run(2);
  g.script().add({g.frame() + 1, "click", "Canvas/Shield"});
  g.run(30);
  GameObject& mark = g.obj("ShieldMark/Mark");
  ASSERT_TRUE(mark.activeSelf());
  Frame f = g.render();
  g.save(f, "shieldready.png");
  Frame bare;
  {
    Hidden h(mark);
    bare = g.render();
  }
  // Around the cannon, in the lower part of the screen.
  Vec2 at = project(g, g.engine().findWithTag("cannon")->transform.position());
  ScreenRect around{at.x - 120, at.y - 120, 240, 240};
  int near = changed(f, bare, around);
  EXPECT_GT(near, 4000);
  EXPECT_GT(near, changed(f, bare) * 0.9) << "nowhere else";
}

// The strike mark: on the lane under the point where the lit piece will cross the ball's
// line, in that piece's colour, below the piece on screen.
TEST(Screens, StrikeMarkUnderTheLitPiece) {
  Game g;
  g.fireAtGate1(true);
  g.run(8);
  GameObject& mark = g.obj("LaneGuide/Mark");
  ASSERT_TRUE(mark.activeSelf());
  Frame f = g.render();
  g.save(f, "strikemark.png");
  Frame bare;
  {
    Hidden h(mark);
    bare = g.render();
  }
  Vec2 at = project(g, mark.transform.position());
  Vec2 piece = project(g, {0, 3, g.obj("Targets/Gate1").transform.position().z});
  EXPECT_GT(at.y, piece.y) << "below the crossing on screen";
  ScreenRect around{at.x - 90, at.y - 30, 180, 60};
  int drawn = changed(f, bare, around);
  EXPECT_GT(drawn, 1500);
  // The sight stands at the crossing itself, between the mark and the piece's hub on screen.
  ScreenRect sight{piece.x - 60, piece.y - 60, 120, 120};
  EXPECT_GT(changed(f, bare, sight), 800);
  EXPECT_GT(drawn + changed(f, bare, sight), changed(f, bare) * 0.9) << "nowhere else";
  // In the lit piece's green: the mark's pixels lean to green over the lane's cream.
  Color block = g.obj("Targets/Gate1/Block").get<MeshRenderer>()->color;
  int green = 0;
  for (int y = int(around.y); y < int(around.y + around.h); ++y)
    for (int x = int(around.x); x < int(around.x + around.w); ++x)
      if (differs(f.at(x, y), bare.at(x, y)))
        green += colorDistance(f.at(x, y), block) < colorDistance(bare.at(x, y), block);
  EXPECT_GT(green, drawn * 0.8);
}

// A miss, told where it happened: "MISS!" over the piece the ball went by; later the panel's
// reason line (GameOverPanel checks "MISSED").
TEST(Screens, MissShownAtThePiece) {
  Game g(false);  // on level 2: level 1's first piece stands on the line
  autoplay::Bot bot(*g.host);
  std::string why;
  ASSERT_TRUE(bot.open(1, &why)) << why;
  g.fireAtGate1(false);
  LaneGuide& guide = *g.obj("LaneGuide").get<LaneGuide>();
  ASSERT_TRUE(g.runUntil([&] { return guide.noteShown(); }, 120));
  g.run(6);
  Frame f = g.render();
  g.save(f, "miss.png");
  expectLabelDrew(g, f, "Canvas/LaneNote", "MISS!");
  // Just above the point where the piece crosses the line.
  ScreenRect r = g.engine().system<UiSystem>()->screenRectOf(g.obj("Canvas/LaneNote"));
  Vec2 cross = project(g, {0, 3, g.obj("Targets/Gate1").transform.position().z});
  EXPECT_NEAR(r.x + r.w / 2, cross.x, 4);
  EXPECT_LT(r.y + r.h / 2, cross.y);
  EXPECT_GT(r.y + r.h, cross.y - 120);
}

// A press while the ball that broke Gate1 flies on: "TOO EARLY!" at the ball at once, and the
// panel's reason line in words.
TEST(Screens, TooEarlyAtTheBallAndOnThePanel) {
  Game g;
  g.fireAtGate1(true);
  ASSERT_TRUE(g.runUntil([] { return GreenFlags::count == 1; }, 120));
  g.run(3);
  g.tap();
  g.run(8);
  Frame f = g.render();
  g.save(f, "tooearly.png");
  expectLabelDrew(g, f, "Canvas/LaneNote", "TOO EARLY!");
  // Gate2 held still half a turn away, so this ball breaks nothing more and comes back.
  RotatorFlags::check = false;
  g.obj("Targets/Gate2").transform.rotate({0, 180, 0});
  ASSERT_TRUE(g.runUntil([&] { return !g.events("LEVELFAILED").empty(); }, 600));
  g.run(60);
  Frame panel = g.render();
  g.save(panel, "reason.png");
  expectLabelDrew(g, panel, "Canvas/Panel/Caption", "OOPS!");
  expectLabelDrew(g, panel, "Canvas/Panel/Reason", "TOO EARLY: WAIT FOR YOUR BALL");
  // Under the caption, above the score.
  UiSystem& ui = *g.engine().system<UiSystem>();
  ScreenRect cap = ui.screenRectOf(g.obj("Canvas/Panel/Caption"));
  ScreenRect why = ui.screenRectOf(g.obj("Canvas/Panel/Reason"));
  ScreenRect score = ui.screenRectOf(g.obj("Canvas/Panel/ScoreResult"));
  EXPECT_GE(why.y, cap.y + cap.h);
  EXPECT_LE(why.y + why.h, score.y);
}

// The finish: once no piece is left, "HOLD!" pulses where the start text stood.
TEST(Screens, HoldHintOnceNoPieceIsLeft) {
  Game g;
  // Every piece broken by a ball put into its trigger, as well-timed shots would.
  LaneGuide& guide = *g.obj("LaneGuide").get<LaneGuide>();
  for (GameObject* piece : g.obj("Targets").children()) {
    GameObject* t = piece->findChild("Trigger");
    if (!t) continue;
    int before = GreenFlags::count;
    GameObject* b = g.engine().instantiate(*g.engine().loadPrefab("Prefabs/CannonBall"),
                                           t->transform.position(), Quat{});
    b->get<Rigidbody>()->setVelocity({0, 0, 0});
    ASSERT_TRUE(g.runUntil([&] { return GreenFlags::count > before; }, 10)) << piece->name;
    g.engine().destroy(b);
  }
  g.obj("Canvas/StartText").setActive(false);  // the first shot would have taken it away
  g.obj("Canvas/Menu").setActive(false);
  ASSERT_FALSE(guide.piecesLeft());
  g.run(20);
  ASSERT_TRUE(g.obj("Canvas/HoldHint").activeSelf());
  Frame f = g.render();
  g.save(f, "hold.png");
  expectLabelDrew(g, f, "Canvas/HoldHint/Hold", "HOLD!");
  expectLabelDrew(g, f, "Canvas/HoldHint/Why", "KEEP HOLDING TO FIRE THE REST");
  // It pulses.
  float a = g.obj("Canvas/HoldHint").transform.localScale.x;
  g.run(20);
  EXPECT_GT(std::fabs(g.obj("Canvas/HoldHint").transform.localScale.x - a), 0.02f);
}

// The first-run coach on level 1: the hand under the lit piece's crossing, caught as it taps,
// and its line where the start hint stood.
TEST(Screens, FirstRunCoach) {
  Game g;
  FirstRunCoach& coach = *g.obj("Canvas/Coach").get<FirstRunCoach>();
  ASSERT_TRUE(coach.shown());
  ASSERT_TRUE(g.runUntil([&] { return coach.pressNow(); }, 600));
  g.run(1);
  Frame f = g.render();
  g.save(f, "coach.png");
  expectLabelDrew(g, f, "Canvas/Coach/Line", "TAP WHEN THE HAND TAPS");
  GameObject& hand = g.obj("Canvas/Coach/Hand");
  Frame bare;
  {
    Hidden h(hand);
    bare = g.render();
  }
  ScreenRect r = g.engine().system<UiSystem>()->screenRectOf(hand);
  Vec2 cross = project(g, {0, 3, g.obj("Targets/Gate1").transform.position().z});
  EXPECT_NEAR(r.x + r.w / 2, cross.x, 4) << "under the crossing";
  EXPECT_GT(r.y + r.h, cross.y);
  EXPECT_LT(r.y, cross.y + 40);
  EXPECT_GT(changed(f, bare, r), r.w * r.h * 0.3) << "the hand drew";
  EXPECT_GT(changed(f, bare, r), changed(f, bare) * 0.95) << "nowhere else";
}

}  // namespace
}  // namespace salvo
