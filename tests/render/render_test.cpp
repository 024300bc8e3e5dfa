// Offscreen frames: the scene, the canvas and the screenshot file, checked pixel by pixel.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "platform/core/temp_dir.h"
#include "platform/device/device.h"
#include "platform/render/gl/png_io.h"
#include "platform/render/gl/text.h"
#include "tests/render/render_fixture.h"

namespace salvo {
namespace {

namespace fs = std::filesystem;

// A hue test that survives shading: red needs a floor of 0.35 and twice each other channel, so
// grey and white fail however bright they are. No pixel can pass both this and bluish, since one
// needs r above 2b and the other b above 1.6r.
bool reddish(const Color& c) {
  return c.r > 0.35f && c.r > 2 * c.g && c.r > 2 * c.b;
}
bool bluish(const Color& c) {
  return c.b > 0.35f && c.b > 1.6f * c.r && c.b > 1.3f * c.g;
}

TEST(Render, ShowcaseSceneIsNotBlankAndWritesAPng) {
  RenderWorld w("showcase.json");
  w.engine.runFrames(12);  // sparks in the air
  Frame f = w.render("showcase");
  // Four bytes per pixel at the default 540 x 960. This is an ASSERT because the loop below
  // indexes the buffer by that layout.
  ASSERT_EQ(f.rgba.size(), 540u * 960 * 4);
  std::set<uint32_t> colours;
  // Samples every seventh pixel, about 74,000 of them, and packs the top five bits of each channel
  // into a 15-bit key. Dropping three bits merges neighbouring shades, so slight noise on a flat
  // picture can't reach the count below.
  for (size_t i = 0; i < f.rgba.size(); i += 4 * 7)
    colours.insert((f.rgba[i] >> 3) << 10 | (f.rgba[i + 1] >> 3) << 5 | (f.rgba[i + 2] >> 3));
  EXPECT_GT(colours.size(), 300u);
  // The sky is a gradient: deeper towards the top than at the horizon.
  EXPECT_LT(f.at(20, 220).r, f.at(20, 400).r);

  std::string png = testing::TempDir() + "/showcase.png";
  std::string error;
  // The screenshot is taken at half the size of the frame above, which lets the last check see
  // whether the engine's own screen size survives a frame of another size.
  ASSERT_TRUE(renderScreenshot(w.engine, 270, 480, png, &error)) << error;
  int pw = 0, ph = 0;
  std::vector<uint8_t> back;
  ASSERT_TRUE(gl::readPng(png, pw, ph, back, &error)) << error;
  EXPECT_EQ(pw, 270);
  EXPECT_EQ(ph, 480);
  // The red byte of the centre pixel: row 240, column 135 gives pixel 240 * 270 + 135 = 64935,
  // times four bytes.
  EXPECT_NE(back[(240 * 270 + 135) * 4], 0);
  // A frame at another size lays the canvas out for it, then puts the screen size back.
  EXPECT_EQ(w.engine.screenSize(), (Vec2{540, 960}));
}

TEST(Render, ScreenshotErrorsNameTheProblem) {
  RenderWorld w;
  std::string error;
  EXPECT_FALSE(renderScreenshot(w.engine, 540, 960, "/nonexistent-dir/x/shot.png", &error));
  EXPECT_NE(error.find("/nonexistent-dir/x/shot.png"), std::string::npos) << error;
  // Emptied so that the next search can't be satisfied by text left over from the first failure.
  error.clear();
  // A width of 8 is refused although the folder is writable. The message must give the size, and
  // no file may be left behind.
  EXPECT_FALSE(renderScreenshot(w.engine, 8, 960, testing::TempDir() + "/tiny.png", &error));
  EXPECT_NE(error.find("8x960"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(testing::TempDir() + "/tiny.png"));
}

TEST(Render, BoxesDrawInTheirColoursWhereTheCameraSeesThem) {
  RenderWorld w;
  Camera& cam = w.camera({0, 2, -10});
  w.mesh("plane", {0, 0, 0}, {2, 1, 2}, {0.85f, 0.85f, 0.85f, 1});
  w.mesh("box", {2.5f, 1, 0}, {2, 2, 2}, {0.9f, 0.1f, 0.1f, 1});
  w.mesh("box", {-2.5f, 1, 0}, {2, 2, 2}, {0.1f, 0.2f, 0.9f, 1});
  Frame f = w.render("boxes");

  // The boxes are 2 deep and centred on z = 0, so z = -1 is the middle of the face turned to the
  // camera at z = -10. Projecting the box centre instead would aim at a point inside the box.
  Vec2 red = RenderWorld::project(cam, {2.5f, 1, -1}, f.w, f.h);
  Vec2 blue = RenderWorld::project(cam, {-2.5f, 1, -1}, f.w, f.h);
  // Looking down +z in a right-handed world, +x is on the left of the screen.
  EXPECT_LT(red.x, f.w / 2.0f);
  EXPECT_GT(blue.x, f.w / 2.0f);
  auto around = [&](Vec2 p, auto pred) {
    int x = static_cast<int>(p.x), y = static_cast<int>(p.y);
    return f.count(x - 10, y - 10, x + 10, y + 10, pred);
  };
  // The window runs from p - 10 up to but not including p + 10 on both axes, so 20 x 20 = 400
  // means that every pixel in it has the box's colour.
  EXPECT_EQ(around(red, reddish), 400);
  EXPECT_EQ(around(blue, bluish), 400);
  EXPECT_EQ(around(red, bluish), 0);
  // Nothing red above the boxes: that is sky.
  EXPECT_EQ(
      f.count(0, 0, f.w, static_cast<int>(RenderWorld::project(cam, {0, 2.6f, -1}, f.w, f.h).y),
              reddish),
      0);
}

TEST(Render, AMirroredSphereLooksLikeTheSphere) {
  // A sphere mirrored by a negative scale is still a sphere: with the winding flipped and the
  // normals mirrored it must shade exactly as the unmirrored one.
  auto frameOf = [](Vec3 scale) {
    // Each scale gets a world of its own with the same camera, floor and material, so the scale is
    // the one thing that can make the frames differ.
    RenderWorld w;
    w.camera({0, 1, -6});
    w.mesh("plane", {0, 0, 0}, {2, 1, 2}, {0.85f, 0.85f, 0.85f, 1});
    w.mesh("sphere", {0, 1, 0}, scale, {0.95f, 0.6f, 0.2f, 1});
    return w.render(scale.x < 0 ? "sphere_mirrored" : "sphere");
  };
  Frame plain = frameOf({2, 2, 2}), mirrored = frameOf({-2, 2, 2}), flat = frameOf({2, -2, 2});
  auto orange = [](const Color& c) { return c.r > 0.4f && c.g > 0.2f && c.b < 0.6f * c.r; };
  int seen = plain.count(0, 0, plain.w, plain.h, orange);
  // A floor on the reference count. Without it, three frames with no sphere at all would agree
  // with each other and pass the two comparisons below.
  EXPECT_GT(seen, 20000);
  EXPECT_NEAR(mirrored.count(0, 0, mirrored.w, mirrored.h, orange), seen, seen * 0.01);
  EXPECT_NEAR(flat.count(0, 0, flat.w, flat.h, orange), seen, seen * 0.01);
  // The counts compare only the outline and rough hue. This averages the difference over all bytes
  // of the frame and allows less than one level out of 255, so highlights or shade on the wrong
  // side of the sphere would show up here.
  double diff = 0;
  for (size_t i = 0; i < plain.rgba.size(); ++i)
    diff += std::abs(static_cast<int>(plain.rgba[i]) - static_cast<int>(mirrored.rgba[i]));
  EXPECT_LT(diff / static_cast<double>(plain.rgba.size()), 1.0);
}

TEST(Render, TransparentMaterialsBlendOverWhatIsBehind) {
  RenderWorld w;
  Camera& cam = w.camera({0, 1, -8});
  w.mesh("box", {0, 1, 4}, {4, 4, 1}, {0.1f, 0.2f, 0.9f, 1});     // far, opaque blue
  w.mesh("box", {0, 1, 0}, {2, 2, 2}, {0.9f, 0.1f, 0.1f, 0.5f});  // near, half red
  Frame f = w.render("transparent");
  // The middle of the red box's near face, with the blue wall straight behind it.
  Vec2 c = RenderWorld::project(cam, {0, 1, -1}, f.w, f.h);
  Color mid = f.at(static_cast<int>(c.x), static_cast<int>(c.y));
  // Both channels must be present at once: an opaque red box would hide the wall's blue, and a box
  // that was not drawn would leave the wall's low red.
  EXPECT_GT(mid.r, 0.25f);
  EXPECT_GT(mid.b, 0.25f);
  // Beside the red box the blue wall is seen unmixed.
  Vec2 side = RenderWorld::project(cam, {1.85f, 1, 3.5f}, f.w, f.h);
  // The wall's near face is at z = 3.5 and reaches x = 2, so x = 1.85 is still on it. Seen from z
  // = -8 that point lies 1.85 / 11.5 = 0.16 to the side per unit of depth, while the red box's
  // near edge lies at 1 / 7 = 0.14, so the line of sight just misses the box.
  EXPECT_TRUE(bluish(f.at(static_cast<int>(side.x), static_cast<int>(side.y))));
}

TEST(Render, OnlyEnabledCamerasDrawTheHighestDepthOnTop) {
  // The first three flags separate a disabled camera component from an enabled one on an inactive
  // object; neither may draw. The expected colour names the camera whose sky ends up on top, or
  // the clear colour when none draws.
  struct Case {
    bool aOn, bOn, bObjectActive;
    int aDepth, bDepth;
    Color expect;
  };
  const Color red{0.9f, 0.1f, 0.1f, 1}, blue{0.1f, 0.1f, 0.9f, 1}, none{0.07f, 0.08f, 0.11f, 1};
  // The third and fourth rows enable both cameras and swap which depth is higher, so a rule based
  // on creation order would fail one of them. In the fifth row the deeper camera b is enabled but
  // its object is inactive, so a shows.
  const Case cases[] = {
      {true, false, true, 0, 1, red}, {false, true, true, 0, 1, blue},
      {true, true, true, 0, 1, blue}, {true, true, true, 2, 1, red},
      {true, true, false, 0, 1, red}, {false, false, true, 0, 1, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.aOn << c.bOn << c.bObjectActive << c.aDepth << c.bDepth);
    RenderWorld w;
    Camera& a = w.camera();
    Camera& b = w.camera({0, 2, -10}, {0, 180, 0});
    // Horizon and top of the sky get the same colour, so with no meshes in the world the middle
    // pixel identifies the camera wherever it looks.
    a.background = a.skyTop = red;
    b.background = b.skyTop = blue;
    a.setEnabled(c.aOn);
    b.setEnabled(c.bOn);
    a.depth = c.aDepth;
    b.depth = c.bDepth;
    b.gameObject().setActive(c.bObjectActive);
    Frame f = w.render("cameras", 64, 64);
    // The sky's horizon glow lightens it a little; compare the colour's direction.
    Color px = f.at(32, 32);
    EXPECT_LT(colorDistance(px, c.expect), 0.25f) << px.r << " " << px.g << " " << px.b;
  }
}

TEST(Render, ParticlesShowAsSoftDiscs) {
  RenderWorld w;
  w.camera({0, 1, -6});
  GameObject* o = w.engine.createObject("Sparks");
  o->transform.localPosition = {0, 1, 0};
  auto* ps = o->add<ParticleSystem>();
  ps->burst = 40;
  ps->size = 0.4f;
  ps->colors = {{0.1f, 0.95f, 0.2f, 1}};
  ps->play();
  w.engine.runFrames(10);
  // Stops here if the burst has already died out after ten frames; otherwise an empty system would
  // look like a drawing failure below.
  ASSERT_FALSE(ps->particles().empty());
  Frame f = w.render("particles");
  // The particle colour passes easily at full strength. The soft rims, blended with the sky, may
  // fail the 0.6 floor, so the expected count is far below the area of forty discs.
  auto green = [](const Color& c) { return c.g > 0.6f && c.g > 1.8f * c.r && c.g > 1.8f * c.b; };
  EXPECT_GT(f.count(0, 0, f.w, f.h, green), 500);
}

TEST(Render, AVibrationShakesTheCameraForAMoment) {
  RenderWorld w;
  Camera& cam = w.camera({0, 1, -6});
  w.mesh("box", {0, 1, 0}, {1, 1, 1}, {0.9f, 0.1f, 0.1f, 1});
  auto device = makeDevice({Platform::kAndroid, testing::TempDir() + "/shake", true});
  // The engine holds a plain pointer. The device is declared after the world and so is destroyed
  // before it, which is why the pointer is cleared at the end of the test.
  w.engine.services().device = device.get();
  device->standardVibration();

  std::string error;
  auto win = gl::Window::open({}, true, &error);
  ASSERT_TRUE(win) << error;
  // The renderer needs the window's GL context, so the window is opened first and, being declared
  // first, also outlives the renderer and the target.
  gl::Renderer r(w.engine.contentDir(), win->gles());
  gl::RenderTarget target;
  ASSERT_TRUE(target.create(128, 128, 0, &error)) << error;
  // Draws one frame with the given shake option and elapsed real time, then returns its pixels.
  // All frames share one renderer, so the shake carries on from one call to the next.
  auto frame = [&](bool shake, float dt) {
    gl::RenderOptions o;
    o.framebuffer = target.drawFbo();
    o.shake = shake;
    o.realDt = dt;
    r.render(w.engine, 128, 128, o);
    std::vector<uint8_t> px;
    target.read(px);
    return px;
  };
  auto still = frame(false, 0);
  EXPECT_EQ(cam.shake, 0);  // a frame without shake leaves the vibration waiting
  auto shaken = frame(true, 0.03f);
  EXPECT_GT(cam.shake, 0);
  EXPECT_LT(cam.shake, 0.15f);
  // The shaken frame has already taken the pending vibration from the device, so a second taker
  // gets nothing.
  EXPECT_EQ(device->takeShake(), 0);
  EXPECT_NE(still, shaken);
  // Ten more frames of 0.03 s bring the total to 0.33 s, by which time the shake must have ended
  // at exactly zero and not merely become small.
  for (int i = 0; i < 10; ++i) frame(true, 0.03f);
  EXPECT_EQ(cam.shake, 0);
  // Byte for byte the first picture again: the shake must not leave the camera displaced, even
  // with the option still on.
  EXPECT_EQ(frame(true, 0.03f), still);
  w.engine.services().device = nullptr;
}

TEST(Render, AFrameThatWouldShowNothingNewIsNotDrawn) {
  RenderWorld w;
  w.camera({0, 1, -6});
  MeshRenderer& box = w.mesh("box", {0, 1, 0}, {1, 1, 1}, {0.9f, 0.1f, 0.1f, 1});
  GameObject& canvas = w.canvas();
  auto* label = w.element(canvas, "Label", {540, 300}, {800, 200}).add<TextLabel>();
  label->text = "1";
  std::string error;
  auto win = gl::Window::open({}, true, &error);
  ASSERT_TRUE(win) << error;
  gl::Renderer r(w.engine.contentDir(), win->gles());
  gl::RenderTarget target;
  ASSERT_TRUE(target.create(64, 64, 0, &error)) << error;
  gl::RenderOptions o;
  o.framebuffer = target.drawFbo();
  o.skipIfUnchanged = true;
  // The first frame has no predecessor to match and must draw. The second finds the same world and
  // size, and render reports by its result that it skipped the work.
  EXPECT_TRUE(r.render(w.engine, 64, 64, o));
  EXPECT_FALSE(r.render(w.engine, 64, 64, o));
  // Each kind of change draws again, once.
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"moved", [&] { box.gameObject().transform.localPosition.x += 0.01f; }},
      {"recoloured", [&] { box.color.g = 0.5f; }},
      {"text", [&] { label->text = "2"; }},
      {"hidden", [&] { box.gameObject().setActive(false); }},
      {"resized", [] {}},
      {"invalidated", [&] { r.invalidate(); }},
  };
  int size = 64;
  // The changes pile up in one world and one renderer. Each must cause exactly one drawn frame:
  // the first call sees the change, the second must have recorded it. Moving and recolouring come
  // before hiding, while the box is still in the picture.
  for (const auto& [what, change] : changes) {
    change();
    // The entry's own function is empty because the size is an argument of render, not part of the
    // world. It stays 48 for the steps that follow, so the next step is not mistaken for another
    // resize.
    if (std::string(what) == "resized") size = 48;
    EXPECT_TRUE(r.render(w.engine, size, size, o)) << what;
    EXPECT_FALSE(r.render(w.engine, size, size, o)) << what;
  }
  // Without the option every frame draws.
  o.skipIfUnchanged = false;
  // Nothing has changed since the last call, so drawing twice here shows that the option alone
  // decides whether a frame may be skipped.
  EXPECT_TRUE(r.render(w.engine, size, size, o));
  EXPECT_TRUE(r.render(w.engine, size, size, o));
}

// The shadows of things that stand still are kept from frame to frame; whatever moves, stops,
// appears or goes, and wherever the camera turns, each frame equals one drawn from scratch.
TEST(Render, KeptShadowsMatchAFrameDrawnAfresh) {
  RenderWorld w;
  Camera& cam = w.camera({0, 5, -14}, {18, 0, 0});
  w.mesh("plane", {0, 0, 4}, {3, 1, 3}, {0.4f, 0.7f, 0.4f, 1});
  MeshRenderer& still = w.mesh("sphere", {-2.5f, 1.5f, 2}, {2, 2, 2}, {0.2f, 0.6f, 0.2f, 1});
  MeshRenderer& mover = w.mesh("box", {2, 1, 0}, {1, 2, 1}, {0.8f, 0.3f, 0.2f, 1});
  w.mesh("cylinder", {0, 1, 6}, {1, 2, 1}, {0.5f, 0.4f, 0.3f, 1});
  std::string error;
  auto win = gl::Window::open({}, true, &error);
  ASSERT_TRUE(win) << error;
  constexpr int kW = 180, kH = 320;
  gl::RenderTarget target;
  ASSERT_TRUE(target.create(kW, kH, 0, &error)) << error;
  gl::RenderOptions ro;
  ro.framebuffer = target.drawFbo();
  ro.shake = false;
  // Both renderers draw the same world into the same target. The pixels are copied out before
  // returning, so the next renderer may overwrite the target.
  auto pixels = [&](gl::Renderer& r) {
    r.render(w.engine, kW, kH, ro);
    std::vector<uint8_t> rgba;
    target.read(rgba);
    return rgba;
  };
  // This renderer lives through all the steps and is the one whose kept shadows are under test.
  gl::Renderer kept(w.engine.contentDir(), win->gles());
  // Remembered outside the renderer so that every fresh one can be given the same step. The kept
  // renderer is not given it at the start, so the first comparisons also need its initial quality
  // to give the same picture as kHighStep.
  QualityStep quality = qualityStep(kHighStep);
  auto setQuality = [&](int step) {
    quality = qualityStep(step);
    kept.setQuality(quality);
  };
  // The order matters, because each step builds on the shadows kept by the one before. The empty
  // steps after a move cover the change from moving to still, and then the first reuse after it.
  // The quality steps go from soft to hard to none and back, so shadows kept under another setting
  // must not reappear.
  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"first frame", [] {}},
      {"nothing moved", [] {}},
      {"one moves", [&] { mover.gameObject().transform.localPosition.x -= 0.6f; }},
      {"it moves on", [&] { mover.gameObject().transform.localPosition.z += 0.7f; }},
      {"it stopped", [] {}},
      {"still after it stopped", [] {}},
      {"a still one is hidden", [&] { still.gameObject().setActive(false); }},
      {"and shown again", [&] { still.gameObject().setActive(true); }},
      {"casts no more shadow", [&] { still.castShadows = false; }},
      {"a new one",
       [&] {
         // Added while the kept renderer already holds shadows for the others. The box remains for
         // all later steps.
         w.mesh("box", {-1, 0.5f, -2}, {1, 1, 1}, {0.3f, 0.3f, 0.8f, 1});
       }},
      {"it stays", [] {}},
      {"hard shadows", [&] { setQuality(kHighStep + 1); }},
      {"no shadows", [&] { setQuality(kLowStep); }},
      {"soft again", [&] { setQuality(kHighStep); }},
      {"soft, nothing moved", [] {}},
      {"and one moves", [&] { mover.gameObject().transform.localPosition.x += 0.5f; }},
      {"the camera turned",
       [&] {
         // The pitch stays at 18 degrees and only the heading turns, so the camera sees another
         // part of the ground while every object stands still.
         cam.transform().localRotation = Quat::fromEuler({18, 25, 0});
       }},
      {"and stays", [] {}},
  };
  int shaded = 0;
  std::vector<uint8_t> before;
  for (const auto& [what, change] : steps) {
    change();
    std::vector<uint8_t> got = pixels(kept);
    // Built anew in every step and used for a single frame, so it can have nothing left from
    // earlier steps and serves as the reference.
    gl::Renderer fresh(w.engine.contentDir(), win->gles());
    fresh.setQuality(quality);
    std::vector<uint8_t> want = pixels(fresh);
    ASSERT_EQ(got.size(), want.size());
    // Counts differing pixels, not bytes, and tolerates none: one stale shadow pixel fails the
    // step named in the message.
    int differ = 0;
    for (size_t i = 0; i < got.size(); i += 4)
      differ += !std::equal(&got[i], &got[i] + 4, &want[i]);
    EXPECT_EQ(differ, 0) << what;
    if (!before.empty() && got != before) ++shaded;
    before = got;
  }
  // Guards against a test that proves nothing: two blank frames would match at every step. Eleven
  // of the steps alter something, and at least eight must be visible in the picture.
  EXPECT_GE(shaded, 8) << "the steps change the picture";
}

TEST(Render, TheSameShadersRunOnGles3) {
  WindowOptions o;
  o.preferGles = true;
  std::string error;
  auto win = gl::Window::open(o, true, &error);
  ASSERT_TRUE(win) << error;
  // The option is a preference, so the window may come back with a desktop context. The test is
  // then skipped, as it would say nothing about GLES.
  if (!win->gles()) GTEST_SKIP() << "no GLES 3 context on " << win->rendererName();
  RenderWorld w;
  Camera& cam = w.camera({0, 2, -10});
  w.mesh("box", {0, 1, 0}, {2, 2, 2}, {0.9f, 0.1f, 0.1f, 1});
  GameObject& canvas = w.canvas();
  auto* label = w.element(canvas, "Label", {540, 300}, {800, 200}).add<TextLabel>();
  label->text = "GLES";
  gl::Renderer r(w.engine.contentDir(), true);  // throws with the driver's log on a bad shader
  gl::RenderTarget target;
  ASSERT_TRUE(target.create(540, 960, 0, &error)) << error;
  gl::RenderOptions ro;
  ro.framebuffer = target.drawFbo();
  r.render(w.engine, 540, 960, ro);
  // Filled by hand because the frame comes from this test's own window and renderer, not from the
  // fixture's render; the size must be set for the pixel lookups below.
  Frame f;
  f.w = 540;
  f.h = 960;
  target.read(f.rgba);
  Vec2 p = RenderWorld::project(cam, {0, 1, -1}, f.w, f.h);
  EXPECT_TRUE(reddish(f.at(static_cast<int>(p.x), static_cast<int>(p.y))));
  // The canvas is 1080 x 1920 with y upwards, so at half scale the label's centre, 300 units up,
  // falls on row 960 - 150 = 810, inside the rows searched.
  EXPECT_GT(f.count(0, 780, f.w, 880, [](const Color& c) { return c.r > 0.9f && c.b > 0.9f; }),
            300);
}

// --- the canvas -----------------------------------------------------------------------------

TEST(RenderUi, TextDrawsInItsColourInsideItsRect) {
  RenderWorld w;
  GameObject& canvas = w.canvas();
  // A black image over the whole canvas, so that nothing behind it can be counted as text of
  // either colour.
  w.element(canvas, "Back", {540, 960}, {1080, 1920}).add<Image>()->color = {0, 0, 0, 1};
  auto* label = w.element(canvas, "Label", {540, 960}, {800, 200}).add<TextLabel>();
  label->text = "HELLO";
  label->fontSize = 150;
  label->color = {1, 0.9f, 0, 1};
  auto* plain = w.element(canvas, "Plain", {540, 500}, {800, 200}).add<Text>();
  plain->text = "<b>kept as it is</b>";
  plain->fontSize = 60;
  plain->color = {0, 0.9f, 1, 1};
  Frame f = w.render("text");
  auto yellow = [](const Color& c) { return c.r > 0.8f && c.g > 0.7f && c.b < 0.3f; };
  // The rect is 400 x 100 pixels around the centre at this size.
  int inside = f.count(70, 430, 470, 530, yellow);
  EXPECT_GT(inside, 1500);
  // The count over the whole frame equals the count inside the rect, so not a single yellow pixel
  // may spill over its edge.
  EXPECT_EQ(f.count(0, 0, f.w, f.h, yellow), inside);
  // Centred: as much ink left of the middle as right of it.
  int left = f.count(70, 430, 270, 530, yellow);
  EXPECT_NEAR(left, inside - left, inside * 0.15);
  // A basic text shows its tags as typed: wider than the label's three words would be.
  auto cyan = [](const Color& c) { return c.b > 0.8f && c.g > 0.7f && c.r < 0.3f; };
  // Starts with the bounds crossed: if no cyan pixel is found, x1 - x0 stays at -540 and the width
  // check fails instead of passing by accident.
  int x0 = f.w, x1 = 0;
  for (int y = 690; y < 790; ++y)
    for (int x = 0; x < f.w; ++x)
      if (cyan(f.at(x, y))) x0 = std::min(x0, x), x1 = std::max(x1, x);
  EXPECT_GT(x1 - x0, 200);
}

// The UI drawn into a band of rows (a canvas cut to where its items are) is those rows of the
// whole, and the rows the items touched are reported, so the band can follow them.
TEST(RenderUi, ABandOfTheCanvasDrawsThoseRowsOfTheWhole) {
  RenderWorld w;
  GameObject& canvas = w.canvas();
  auto* label = w.element(canvas, "Label", {540, 1700}, {900, 200}).add<TextLabel>();
  label->text = "SCORE 42";
  label->fontSize = 150;
  label->color = {1, 0.9f, 0, 1};
  auto* bar = w.element(canvas, "Bar", {540, 1450}, {800, 60}).add<Image>();
  bar->color = {0.2f, 0.6f, 1, 0.6f};
  std::string error;
  auto win = gl::Window::open({}, true, &error);
  ASSERT_TRUE(win) << error;
  gl::Renderer r(w.engine.contentDir(), win->gles());
  const int W = 270, H = 480;
  auto draw = [&](int top, int height, std::vector<uint8_t>& rgba) {
    gl::RenderTarget target;
    ASSERT_TRUE(target.create(W, height ? height : H, 0, &error)) << error;
    gl::RenderOptions o;
    o.framebuffer = target.drawFbo();
    o.drawScene = false;
    o.clearTransparent = true;
    o.bandTop = top;
    o.bandHeight = height;
    ASSERT_TRUE(r.render(w.engine, W, H, o));
    target.read(rgba);
  };
  std::vector<uint8_t> whole, band;
  draw(0, 0, whole);
  const float top = r.stats().uiTop, bottom = r.stats().uiBottom;
  // The label spans 1600-1800 of the 1920 reference rows from the bottom: 30-80 of 480 from the
  // top; the bar 1420-1480: 110-125.
  EXPECT_LE(top, 30.5f);
  EXPECT_GE(bottom, 124.5f);
  EXPECT_LT(bottom, 200) << "only the items' rows";
  int inked = 0;
  for (size_t i = 3; i < whole.size(); i += 4) inked += whole[i] > 0;
  EXPECT_GT(inked, 1000);
  for (auto [from, rows] : {std::pair{0, 160}, std::pair{20, 100}, std::pair{100, 40}}) {
    SCOPED_TRACE("rows " + std::to_string(from) + " to " + std::to_string(from + rows));
    draw(from, rows, band);
    int differ = 0;
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < W * 4; ++x)
        differ += std::abs(band[(static_cast<size_t>(y) * W * 4) + x] -
                           whole[(static_cast<size_t>(from + y) * W * 4) + x]) > 1;
    EXPECT_EQ(differ, 0);
  }
}

TEST(RenderUi, RichTextColoursAndFontsApplyPerRun) {
  RenderWorld w;
  GameObject& canvas = w.canvas();
  w.element(canvas, "Back", {540, 960}, {1080, 1920}).add<Image>()->color = {0, 0, 0, 1};
  auto* label = w.element(canvas, "Label", {540, 960}, {1000, 200}).add<TextLabel>();
  label->text =
      "<color=#ff2020>RED</color> <font=\"KremlinKommisar "
      "SDF\"><color=#20ff20>GREEN</color></font>";
  label->fontSize = 120;
  label->align = "left";
  Frame f = w.render("rich");
  auto red = [](const Color& c) { return c.r > 0.7f && c.g < 0.3f; };
  auto green = [](const Color& c) { return c.g > 0.7f && c.r < 0.3f; };
  // With these starting values redMax < greenMin would hold even if neither word were drawn, so
  // the two counts are checked before the order.
  int redMax = -1, greenMin = f.w, nRed = 0, nGreen = 0, left = f.w;
  for (int y = 430; y < 530; ++y)
    for (int x = 0; x < f.w; ++x) {
      Color c = f.at(x, y);
      if (red(c)) ++nRed, redMax = std::max(redMax, x), left = std::min(left, x);
      if (green(c)) ++nGreen, greenMin = std::min(greenMin, x);
    }
  EXPECT_GT(nRed, 500);
  EXPECT_GT(nGreen, 500);
  EXPECT_LT(redMax, greenMin);  // in order, on one line
  // The rect is 1000 units wide around x = 540 and so begins at 40 units, which is 20 pixels at
  // half scale. The tolerance leaves room for the gap before the first letter.
  EXPECT_NEAR(left, 20, 8);     // left-aligned in a rect that starts 20 pixels in
  EXPECT_EQ(f.count(0, 0, f.w, 430, red) + f.count(0, 530, f.w, f.h, green), 0);
}

TEST(RenderUi, LongTextWrapsInsideItsRectAndOutlinesDarkenAroundIt) {
  RenderWorld w;
  GameObject& canvas = w.canvas();
  // Mid-grey, so that white letters and a dark outline can both be told from the background.
  w.element(canvas, "Back", {540, 960}, {1080, 1920}).add<Image>()->color = {0.5f, 0.5f, 0.5f, 1};
  auto* label = w.element(canvas, "Label", {540, 1300}, {500, 600}).add<TextLabel>();
  label->text = "HOLD TO FIRE AND BREAK EVERY GATE";
  label->fontSize = 70;
  label->color = {1, 1, 1, 1};
  auto* outlined = w.element(canvas, "Outlined", {540, 500}, {900, 200}).add<TextLabel>();
  outlined->text = "SCORE";
  outlined->fontSize = 120;
  outlined->outline = true;
  outlined->color = {1, 1, 1, 1};
  Frame f = w.render("wrap");

  // The label's rect: 250 x 300 pixels centred at (270, 310).
  auto white = [](const Color& c) { return c.r > 0.9f && c.g > 0.9f; };
  // The scan stops at row 600. The outlined word, also white, has its rect in rows 660 to 760 and
  // would otherwise stretch the bounds.
  int x0 = f.w, x1 = 0, y0 = f.h, y1 = 0;
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < f.w; ++x)
      if (white(f.at(x, y))) {
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  // The rect's edges in pixels: 270 - 125 = 145 and 270 + 125 = 395. A line that failed to wrap
  // would run past them.
  EXPECT_GE(x0, 145);
  EXPECT_LE(x1, 395);
  EXPECT_GT(y1 - y0, 3 * 35);                    // four lines or so of 35-pixel text
  EXPECT_LT(std::abs((y0 + y1) / 2 - 310), 25);  // centred in the rect

  // Around the outlined word there are pixels darker than the grey background.
  auto dark = [](const Color& c) { return c.r < 0.3f; };
  EXPECT_GT(f.count(45, 660, 495, 760, dark), 400);
  EXPECT_EQ(f.count(45, 0, 495, 600, dark), 0);  // the plain label has none
}

TEST(RenderUi, UnknownShapesDrawRoundedWithOneLogLineAndTextTexturesStayBounded) {
  RenderWorld w;
  Camera& cam = w.camera();
  (void)cam;
  GameObject& canvas = w.canvas();
  auto* a = w.element(canvas, "A", {300, 960}, {200, 200}).add<Image>();
  auto* b = w.element(canvas, "B", {700, 960}, {200, 200}).add<Image>();
  // Two images share the unknown name and are drawn in every frame below, so the single log line
  // has to hold across images as well as frames.
  a->shape = b->shape = "icon:teapot";
  auto* score = w.element(canvas, "Score", {540, 1500}, {600, 200}).add<TextLabel>();

  std::string error;
  auto win = gl::Window::open({}, true, &error);
  ASSERT_TRUE(win) << error;
  gl::Renderer r(w.engine.contentDir(), win->gles());
  gl::RenderTarget target;
  ASSERT_TRUE(target.create(270, 480, 0, &error)) << error;
  gl::RenderOptions ro;
  ro.framebuffer = target.drawFbo();
  // Drops lines logged earlier, so the count below covers just these frames.
  log::clearRecent();
  // A score that changes every frame, as it does in play.
  for (int i = 0; i < 700; ++i) {
    score->text = std::to_string(i * 10);
    r.render(w.engine, 270, 480, ro);
  }
  int lines = 0;
  for (const auto& line : log::recent())
    if (line.find("icon:teapot") != std::string::npos) ++lines;
  EXPECT_EQ(lines, 1);
  // The loop shows 700 different strings, "0" to "6990". Staying under 400 means that textures of
  // old strings must be let go while the text keeps changing.
  EXPECT_LT(r.cachedTextTextures(), 400u);
  std::vector<uint8_t> px;
  target.read(px);
  Frame f{270, 480, px};
  auto white = [](const Color& c) { return c.r > 0.9f && c.g > 0.9f && c.b > 0.9f; };
  // At quarter scale A is a 50 x 50 square centred at (75, 240), which is 2500 pixels. Asking for
  // more than 2000 allows for the rounded corners but not for a missing image.
  EXPECT_GT(f.count(50, 215, 100, 265, white), 2000);  // the rounded stand-in of A
}

TEST(RenderUi, FontFallbacksLogOnceAndStillDrawText) {
  // A folder of its own: runs of the suite side by side must not share the font map.
  TempDir tmp;
  fs::path dir = fs::path(tmp.path()) / "salvo-fonts";
  fs::create_directories(dir);
  // The stream is a temporary, closed at the end of the statement, so the file is complete before
  // the renderer reads it. "Gone SDF" is mapped to a file that is never created.
  std::ofstream(dir / "fonts.json") << R"({"NotoSansDisplay-Bold SDF":
      "/usr/share/fonts/truetype/noto/NotoSansDisplay-Bold.ttf", "Gone SDF": "fonts/gone.ttf"})";
  std::ofstream(dir / "empty.json") << R"({"objects": []})";
  RenderWorld w("empty.json", dir.string());
  GameObject& canvas = w.canvas();
  w.element(canvas, "Back", {540, 960}, {1080, 1920}).add<Image>()->color = {0, 0, 0, 1};
  // Two different failures: "Nope SDF" is absent from the map, while "Gone SDF" is in it but its
  // file is missing. Each is used by two labels to show that the second use logs nothing more.
  const char* fonts[] = {"Nope SDF", "Nope SDF", "Gone SDF", "Gone SDF"};
  for (int i = 0; i < 4; ++i) {
    auto* l = w.element(canvas, "L" + std::to_string(i), {540, 300.0f + 400 * i}, {900, 200})
                  .add<TextLabel>();
    l->text = "FALLBACK";
    l->font = fonts[i];
    l->fontSize = 100;
  }
  log::clearRecent();
  Frame f = w.render("fallback");
  auto white = [](const Color& c) { return c.r > 0.8f && c.g > 0.8f && c.b > 0.8f; };
  for (int i = 0; i < 4; ++i) {
    // Canvas y runs upwards and pixel rows downwards, so the label is flipped: for i = 0 the row
    // is 960 - 150 = 810, for i = 3 it is 960 - 750 = 210.
    int cy = f.h - static_cast<int>((300 + 400 * i) / 2);
    EXPECT_GT(f.count(45, cy - 50, 495, cy + 50, white), 1000) << fonts[i];
  }
  int nope = 0, gone = 0;
  for (const auto& line : log::recent()) {
    if (line.find("Nope SDF") != std::string::npos) ++nope;
    if (line.find("Gone SDF") != std::string::npos) {
      ++gone;
      EXPECT_NE(line.find("gone.ttf"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(nope, 1);
  EXPECT_EQ(gone, 1);

  // A font map that is not JSON: one line naming it, and the default face still draws.
  std::ofstream(dir / "fonts.json") << "{ not json";
  log::clearRecent();
  // The same world is drawn again after the map was overwritten, so this relies on the render call
  // reading the map anew.
  Frame g = w.render("fallback_badmap", 270, 480);
  int named = 0;
  for (const auto& line : log::recent())
    if (line.find("fonts.json") != std::string::npos) ++named;
  EXPECT_EQ(named, 1);
  EXPECT_GT(g.count(0, 0, g.w, g.h, white), 500);
}

TEST(RenderUi, FontsAreFoundByFamilyAndAMissingFamilyIsNamed) {
  TempDir tmp;
  fs::path dir = fs::path(tmp.path()) / "salvo-families";
  fs::create_directories(dir);
  std::ofstream(dir / "fonts.json") << R"({
    "Title SDF": {"family": "Bebas Neue", "style": "Bold", "file": "BebasNeue-Bold.otf"},
    "Body SDF": {"family": "noto sans display", "style": "Bold", "file": "Body.ttf"},
    "Missing SDF": {"family": "No Such Family Anywhere", "style": "Bold", "file": "n.ttf"},
    "Broken SDF": {"style": "Bold"},
    "Pathed SDF": {"family": "Bebas Neue", "file": "../../etc/passwd"}})";
  log::clearRecent();
  gl::FontLibrary fonts(dir.string());
  struct Case {
    const char* name;
    const char* file;    // the file it resolves to ends so
    const char* logged;  // what its one log line says, or nullptr for none
  } cases[] = {
      {"Title SDF", "/BebasNeue-Bold.otf", nullptr},
      {"Body SDF", "/NotoSansDisplay-Bold.ttf", nullptr},  // family names ignore case
      {"Missing SDF", "/NotoSansDisplay-Bold.ttf", "no font of the family \"No Such Family"},
      {"Broken SDF", "/NotoSansDisplay-Bold.ttf", "expected {\"family\""},
      {"Pathed SDF", "/NotoSansDisplay-Bold.ttf", "a file name"},
  };
  for (const Case& c : cases) {
    std::string f = fonts.fileFor(c.name);
    EXPECT_TRUE(f.size() > strlen(c.file) &&
                f.compare(f.size() - strlen(c.file), f.npos, c.file) == 0)
        << c.name << " -> " << f;
    int said = 0;
    for (const auto& line : log::recent())
      if (line.find(c.name) != std::string::npos) {
        ++said;
        EXPECT_NE(line.find((dir / "fonts.json").string()), std::string::npos) << line;
        if (c.logged) {
          EXPECT_NE(line.find(c.logged), std::string::npos) << line;
        }
      }
    EXPECT_EQ(said, c.logged ? 1 : 0) << c.name;
  }

  // The shipped map names installed families only.
  log::clearRecent();
  gl::FontLibrary shipped(SALVO_CONTENT_DIR);
  EXPECT_NE(shipped.fileFor("KremlinKommisar SDF").find("BebasNeue-Bold"), std::string::npos);
  EXPECT_NE(shipped.fileFor("NotoSansDisplay-Bold SDF").find("NotoSansDisplay-Bold"),
            std::string::npos);
  EXPECT_TRUE(log::recent().empty()) << log::recent().front();
}

TEST(RenderUi, FillsShapesAndScalesCoverWhatTheyShould) {
  // Coverage of the four quadrants of a 400 x 400 reference rect: top-right, bottom-right,
  // bottom-left, top-left.
  struct Case {
    const char* shape;
    const char* method;
    float amount;
    Vec2 scale;
    float tr, br, bl, tl;
  };
  // A quarter of a disc covers pi / 4 = 0.785 of its square. Horizontal fills grow from the left
  // and vertical ones from the bottom. With "none" the amount 0.2 is ignored, and a negative
  // amount fills nothing. Half scale about the centre leaves 50 x 50 of each 100 x 100 quadrant,
  // or 0.25.
  const Case cases[] = {
      {"rect", "radial", 0.5f, {1, 1}, 1, 1, 0, 0},  // clockwise from twelve o'clock
      {"rect", "radial", 0.25f, {1, 1}, 1, 0, 0, 0},
      {"rect", "radial", 0.75f, {1, 1}, 1, 1, 1, 0},
      {"rect", "horizontal", 0.5f, {1, 1}, 0, 0, 1, 1},
      {"rect", "vertical", 0.5f, {1, 1}, 0, 1, 1, 0},
      {"rect", "none", 0.2f, {1, 1}, 1, 1, 1, 1},
      {"rect", "radial", -1, {1, 1}, 0, 0, 0, 0},
      {"rect", "radial", 0, {1, 1}, 0, 0, 0, 0},
      {"circle", "none", 1, {1, 1}, 0.785f, 0.785f, 0.785f, 0.785f},
      {"circle", "radial", 0.5f, {1, 1}, 0.785f, 0.785f, 0, 0},
      {"rounded", "none", 1, {1, 1}, 0.99f, 0.99f, 0.99f, 0.99f},
      {"rect", "none", 1, {0.5f, 0.5f}, 0.25f, 0.25f, 0.25f, 0.25f},  // about the pivot
      {"rect", "horizontal", 0.5f, {-1, 1}, 1, 1, 0, 0},              // mirrored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.shape << " " << c.method << " " << c.amount << " scale " << c.scale.x);
    RenderWorld w;
    GameObject& canvas = w.canvas();
    w.element(canvas, "Back", {540, 960}, {1080, 1920}).add<Image>()->color = {0, 0, 0, 1};
    GameObject& e = w.element(canvas, "Fill", {540, 960}, {400, 400});
    e.transform.localScale = {c.scale.x, c.scale.y, 1};
    auto* img = e.add<Image>();
    img->shape = c.shape;
    img->fillMethod = c.method;
    img->fillAmount = c.amount;
    // Set for all shapes, though the table expects it to matter only for "rounded": 20 units are
    // 10 pixels, which takes about 21 of a quadrant's 10,000 pixels.
    img->cornerRadius = 20;
    Frame f = w.render("fill", 540, 960);
    // 200 x 200 pixels centred at (270, 480).
    auto white = [](const Color& col) { return col.r > 0.5f; };
    const float q = 100 * 100;
    EXPECT_NEAR(f.count(270, 380, 370, 480, white) / q, c.tr, 0.03f);
    EXPECT_NEAR(f.count(270, 480, 370, 580, white) / q, c.br, 0.03f);
    EXPECT_NEAR(f.count(170, 480, 270, 580, white) / q, c.bl, 0.03f);
    EXPECT_NEAR(f.count(170, 380, 270, 480, white) / q, c.tl, 0.03f);
    // The rect starts at row 380, so the rows above 370 must stay black whatever the fill or
    // scale.
    EXPECT_EQ(f.count(0, 0, f.w, 370, white), 0);
  }
}

}  // namespace
}  // namespace salvo
