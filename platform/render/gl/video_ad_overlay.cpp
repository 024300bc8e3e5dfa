/*
 * Turns the clock in WindowAds into one frame of an animated clip with its countdown, close button
 * and "learn more" button. picture() builds the whole list of items anew on each call, so the
 * animation keeps no state here beyond ads_.elapsed(). draw() makes the painter when it needs one,
 * asks picture() for the items and paints them into the framebuffer it is given. Image items point
 * into images_, so a list is good only until the next picture() call or the end of the overlay.
 */
#include "platform/render/gl/video_ad_overlay.h"

#include <algorithm>
#include <cmath>

#include "platform/render/gl/ui_painter.h"

namespace salvo::gl {

namespace {

constexpr const char* kTitleFont = "KremlinKommisar SDF";
constexpr const char* kBodyFont = "NotoSansDisplay-Bold SDF";

const Color kNight{0.07f, 0.06f, 0.17f, 1};
const Color kGold{1.0f, 0.8f, 0.28f, 1};
const Color kPink{1.0f, 0.42f, 0.6f, 1};
const Color kMint{0.35f, 0.86f, 0.66f, 1};
const Color kSky{0.36f, 0.72f, 1.0f, 1};
const Color kWhite{1, 1, 1, 1};

float clamp01(float v) {
  return std::clamp(v, 0.0f, 1.0f);
}
// 0 before `from`, 1 after `from + len`, eased out in between.
float ease(float t, float from, float len) {
  // Cubic ease-out: halfway through, u is 0.5 and the result is 1 - 0.125 = 0.875. len must not be
  // zero, as it is the divisor.
  float u = clamp01((t - from) / len);
  return 1 - (1 - u) * (1 - u) * (1 - u);
}
// A pop: overshoots a little, then settles at 1.
float pop(float t, float from, float len) {
  // Halfway through, v is -0.5 and the result is 1 - 0.3625 + 0.475 = 1.1125, the overshoot; at u
  // = 1 both extra terms vanish and leave 1.
  float u = clamp01((t - from) / len);
  if (u <= 0) return 0;
  float c = 1.9f, v = u - 1;
  return 1 + (c + 1) * v * v * v + c * v * v;
}
Color alpha(Color c, float a) {
  c.a *= a;
  return c;
}

}  // namespace

VideoAdOverlay::VideoAdOverlay(WindowAds& ads, std::string contentDir)
    : ads_(ads), contentDir_(std::move(contentDir)) {}

// Defined here because the header only forward-declares UiPainter, and unique_ptr needs the full
// type to delete it.
VideoAdOverlay::~VideoAdOverlay() = default;

void VideoAdOverlay::releaseGl() {
  painter_.reset();
}

std::vector<UiDrawItem> VideoAdOverlay::picture(Vec2 size) {
  images_.clear();
  std::vector<UiDrawItem> out;
  const float t = ads_.elapsed();
  // The clip is laid out in a 9:16 column in the middle, whatever the window's shape.
  const float u = std::min(size.x, size.y * 9 / 16) / 100;  // a hundredth of the column
  // In a 1600x900 window the column is 506.25 wide, so u is 5.0625; in 450x800 it is 4.5.
  const float cx = size.x / 2;

  // x and y are the centre of the shape and also its pivot, so a changing scale leaves it in
  // place.
  auto shape = [&](const std::string& name, float x, float y, float w, float h, Color c,
                   float scale = 1, float fill = 1, const std::string& method = "none",
                   float radius = 0) {
    // A deque keeps the addresses of its elements when it grows at the end, so the pointers in
    // earlier items hold; a vector could move them.
    Image& img = images_.emplace_back();
    img.shape = name;
    img.fillAmount = fill;
    img.fillMethod = method;
    img.cornerRadius = radius;
    UiDrawItem it{};
    it.kind = UiDrawItem::kImage;
    it.object = nullptr;
    it.rect = {x - w / 2, y - h / 2, w, h};
    it.pivotPx = {x, y};
    it.scale = {scale, scale};
    it.color = c;
    it.image = &img;
    out.push_back(it);
  };
  auto text = [&](const std::string& s, float x, float y, float w, float px, Color c,
                  const char* font, float scale = 1, bool outline = false) {
    UiDrawItem it{};
    it.kind = UiDrawItem::kText;
    it.object = nullptr;
    it.rect = {x - w / 2, y - px, w, px * 2};
    it.pivotPx = {x, y};
    it.scale = {scale, scale};
    it.color = c;
    it.text = s;
    it.font = font;
    it.fontSizePx = px;
    it.align = "center";
    it.outline = outline;
    out.push_back(it);
  };

  // The sky of the clip, and a sun that breathes with cannonballs circling it.
  shape("rect", cx, size.y / 2, size.x, size.y, kNight);
  float breathe = 1 + 0.05f * std::sin(t * 3.1f);
  float sunY = size.y * 0.33f;
  shape("circle", cx, sunY, 74 * u, 74 * u, alpha(kPink, 0.16f), breathe * ease(t, 0, 0.7f));
  shape("circle", cx, sunY, 58 * u, 58 * u, alpha(kPink, 0.3f), breathe * ease(t, 0.05f, 0.6f));
  shape("circle", cx, sunY, 42 * u, 42 * u, kGold, breathe * pop(t, 0.1f, 0.6f));
  const Color orbit[] = {kSky, kMint, kWhite, kPink};
  for (int i = 0; i < 12; ++i) {
    // Twelve balls, 0.5236 radians or 30 degrees apart, fill the full turn.
    float a = t * 1.4f + i * 0.5236f;
    float r = (36 + 4 * std::sin(t * 2 + i)) * u * ease(t, 0.2f, 0.8f);
    float d = (i % 3 == 0 ? 5.0f : 3.4f) * u;
    shape("circle", cx + std::cos(a) * r, sunY + std::sin(a) * r * 0.92f, d, d, orbit[i % 4]);
  }
  // Cannonballs flying over on arcs, one after another.
  const Color balls[] = {kPink, kGold, kSky, kMint, kWhite};
  for (int i = 0; i < 5; ++i) {
    // Each ball is a fifth of a crossing ahead of the one before; a crossing lasts 1 / 0.55, about
    // 1.8 seconds, then fmod sends the ball back to the left.
    float p = std::fmod(t * 0.55f + 0.2f * i, 1.0f);
    // Runs from a tenth of the width left of the window to a tenth right of it, so the jump back
    // happens out of sight.
    float x = size.x * (-0.1f + 1.2f * p);
    float y = sunY + 30 * u - std::sin(p * 3.14159f) * 34 * u + 4 * u * i;
    float d = (5 + i % 3) * u;
    shape("circle", x, y, d, d, balls[i]);
  }
  // The sponsor's game.
  float titleY = size.y * 0.6f;
  text("CANNON KINGDOM", cx, titleY, 96 * u, 13 * u, kWhite, kTitleFont, pop(t, 0.4f, 0.5f), true);
  text("Build your cannon. Rule the sky.", cx, titleY + 11 * u, 90 * u, 4.6f * u,
       alpha(kWhite, ease(t, 1.1f, 0.6f)), kBodyFont);
  // The stars start at 1.8, 1.92, 2.04, 2.16 and 2.28 seconds, centred on the third.
  for (int i = 0; i < 5; ++i)
    shape("icon:star", cx + (i - 2) * 9 * u, titleY + 21 * u, 7 * u, 7 * u, kGold,
          pop(t, 1.8f + 0.12f * i, 0.35f));

  // The ad's own controls.
  WindowAds::Rect more = WindowAds::learnMoreRect(size);
  float mx = more.x + more.w / 2, my = more.y + more.h / 2;
  shape("rounded", mx, my, more.w, more.h, kGold, 1 + 0.03f * std::sin(t * 5), 1, "none",
        more.h / 2);
  text("LEARN MORE", mx, my, more.w, more.h * 0.36f, kNight, kTitleFont);

  float pillW = 42 * u, pillH = 9 * u, pillX = 4 * u + pillW / 2, pillY = 5 * u + pillH / 2;
  shape("rounded", pillX, pillY, pillW, pillH, Color{0, 0, 0, 0.45f}, 1, 1, "none", pillH / 2);
  text(ads_.countdownText(), pillX, pillY, pillW, pillH * 0.42f, ads_.rewardPaid() ? kMint : kWhite,
       kBodyFont);
  text("AD", pillX - pillW / 2 + 2 * u, pillY + pillH, 10 * u, 2.6f * u, alpha(kWhite, 0.6f),
       kBodyFont);

  WindowAds::Rect close = WindowAds::closeRect(size);
  float kx = close.x + close.w / 2, ky = close.y + close.h / 2;
  if (ads_.closeVisible()) {
    // The disc pops in from kCloseAfter on, while the cross has its full size at once.
    shape("circle", kx, ky, close.w, close.h, alpha(kWhite, 0.92f),
          pop(std::max(t, WindowAds::kCloseAfter), WindowAds::kCloseAfter, 0.3f));
    shape("icon:close", kx, ky, close.w * 0.5f, close.h * 0.5f, kNight);
  } else {
    // Until the close button comes, a ring counts down to it.
    shape("ring", kx, ky, close.w * 0.8f, close.h * 0.8f, alpha(kWhite, 0.5f), 1,
          clamp01(t / WindowAds::kCloseAfter), "radial");
  }
  // How far the clip has played.
  float barH = 1.2f * u;
  shape("rect", cx, size.y - barH / 2, size.x, barH, alpha(kWhite, 0.18f));
  // The clamp keeps the bar full once t passes kLength.
  shape("rect", cx, size.y - barH / 2, size.x, barH, kPink, 1, clamp01(t / WindowAds::kLength),
        "horizontal");
  return out;
}

void VideoAdOverlay::draw(unsigned fbo, int fbW, int fbH, Vec2 size, bool gles) {
  if (size.x <= 0 || size.y <= 0) return;
  // The painter is built for one GL flavour, so another value of gles needs a new one; after
  // releaseGl() it is missing and is made again here.
  if (!painter_ || painterGles_ != gles) {
    painter_ = std::make_unique<UiPainter>(contentDir_, gles);
    painterGles_ = gles;
  }
  std::vector<UiDrawItem> items = picture(size);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glViewport(0, 0, fbW, fbH);
  // Items are laid out in points of size, while fbW and fbH are the framebuffer's pixels; the two
  // differ on a high-DPI screen.
  painter_->draw(items, size, fbW, fbH);
}

}  // namespace salvo::gl
