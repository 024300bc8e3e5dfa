#include "platform/render/gl/ui_painter.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/core/log.h"

namespace salvo::gl {
namespace {

// The quad's corners come as uniforms, not as vertices: a buffer rewritten for every item (as
// many as a hundred a frame) makes a WebGL driver copy the buffer or break its render pass
// each time, which over a phone's full pixel count cost more than the whole scene.
const char* kUiVs = R"(#version 330 core
layout(location = 1) in vec2 aUv;  // the corner: top-left, bottom-left, top-right, bottom-right
uniform vec2 uFb;
uniform vec2 uQuad[4];  // the corners in framebuffer pixels, y down, in the same order
uniform float uFlipV;
out vec2 vUv;
void main() {
  vec2 p = uQuad[gl_VertexID];
  vUv = vec2(aUv.x, uFlipV > 0.5 ? 1.0 - aUv.y : aUv.y);
  gl_Position = vec4(p.x / uFb.x * 2.0 - 1.0, 1.0 - p.y / uFb.y * 2.0, 0.0, 1.0);
}
)";

// Shapes are signed distances in pixels (negative inside), so every edge gets one pixel of
// anti-aliasing at any size. Icons are drawn in units of the half size and scaled back.
const char* kUiFs = R"(#version 330 core
in vec2 vUv;
out vec4 fragColor;
uniform vec4 uColor;
uniform int uShape;       // 0 rect, 1 rounded, 2 circle, 3 ring, 10+ icons
uniform vec2 uSize;       // drawn size, pixels
uniform float uRadius;    // corner radius, pixels
uniform int uFillMethod;  // 0 none, 1 horizontal, 2 vertical, 3 radial
uniform float uFill;
uniform sampler2D uTex;

const float PI = 3.14159265;

float sdBox(vec2 p, vec2 b, float r) {
  vec2 q = abs(p) - b + r;
  return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}
float sdSeg(vec2 p, vec2 a, vec2 b) {
  vec2 pa = p - a, ba = b - a;
  float h = clamp(dot(pa, ba) / dot(ba, ba), 0.0, 1.0);
  return length(pa - ba * h);
}
float sdTri(vec2 p, vec2 p0, vec2 p1, vec2 p2) {
  vec2 e0 = p1 - p0, e1 = p2 - p1, e2 = p0 - p2;
  vec2 v0 = p - p0, v1 = p - p1, v2 = p - p2;
  vec2 pq0 = v0 - e0 * clamp(dot(v0, e0) / dot(e0, e0), 0.0, 1.0);
  vec2 pq1 = v1 - e1 * clamp(dot(v1, e1) / dot(e1, e1), 0.0, 1.0);
  vec2 pq2 = v2 - e2 * clamp(dot(v2, e2) / dot(e2, e2), 0.0, 1.0);
  float s = sign(e0.x * e2.y - e0.y * e2.x);
  vec2 d = min(min(vec2(dot(pq0, pq0), s * (v0.x * e0.y - v0.y * e0.x)),
                   vec2(dot(pq1, pq1), s * (v1.x * e1.y - v1.y * e1.x))),
               vec2(dot(pq2, pq2), s * (v2.x * e2.y - v2.y * e2.x)));
  return -sqrt(d.x) * sign(d.y);
}
float sdStar(vec2 p, float r, float rf) {
  const vec2 k1 = vec2(0.809016994375, -0.587785252292);
  const vec2 k2 = vec2(-k1.x, k1.y);
  p.x = abs(p.x);
  p -= 2.0 * max(dot(k1, p), 0.0) * k1;
  p -= 2.0 * max(dot(k2, p), 0.0) * k2;
  p.x = abs(p.x);
  p.y -= r;
  vec2 ba = rf * vec2(-k1.y, k1.x) - vec2(0.0, 1.0);
  float h = clamp(dot(p, ba) / dot(ba, ba), 0.0, r);
  return length(p - ba * h) * sign(p.y * ba.x - p.x * ba.y);
}
float arcDist(vec2 p, float r, float from, float to, float w) {
  float a = atan(p.x, p.y);  // clockwise from twelve o'clock
  if (a < 0.0) a += 2.0 * PI;
  float d = abs(length(p) - r) - w;
  if (a < from || a > to) {
    vec2 e0 = r * vec2(sin(from), cos(from)), e1 = r * vec2(sin(to), cos(to));
    d = min(length(p - e0), length(p - e1)) - w;
  }
  return d;
}

// Icons in units of the half size (the box is -1..1, y up).
#ifdef ICONS
float icon(int id, vec2 q) {
  if (id == 10) return sdTri(q, vec2(-0.45, -0.62), vec2(0.68, 0.0), vec2(-0.45, 0.62)) - 0.06;  // play
  if (id == 11) return min(sdBox(q - vec2(-0.3, 0.0), vec2(0.14, 0.6), 0.06),
                           sdBox(q - vec2(0.3, 0.0), vec2(0.14, 0.6), 0.06));  // pause
  if (id == 12) return min(sdSeg(q, vec2(-0.55, -0.55), vec2(0.55, 0.55)),
                           sdSeg(q, vec2(-0.55, 0.55), vec2(0.55, -0.55))) - 0.13;  // close
  if (id == 13) return min(sdSeg(q, vec2(-0.6, 0.0), vec2(-0.18, -0.45)),
                           sdSeg(q, vec2(-0.18, -0.45), vec2(0.62, 0.5))) - 0.13;  // check
  if (id == 14) {  // gear
    float a = atan(q.y, q.x);
    float teeth = smoothstep(-0.25, 0.25, cos(a * 8.0));
    float outer = length(q) - (0.62 + 0.2 * teeth);
    return max(outer, -(length(q) - 0.27));
  }
  if (id == 15) return sdStar(q + vec2(0.0, 0.06), 0.85, 0.45);  // star
  if (id == 16) {  // shield: a flat top over two arcs that meet in a point
    float lens = max(length(q - vec2(-0.55, 0.1)), length(q - vec2(0.55, 0.1))) - 1.2;
    lens = max(lens, q.y - 0.2);
    float top = sdBox(q - vec2(0.0, 0.47), vec2(0.65, 0.33), 0.1);
    return min(lens, top);
  }
  if (id == 17) {  // retry: an open ring with an arrow head
    float ring = arcDist(q, 0.58, 0.35, 2.0 * PI - 0.2, 0.12);
    vec2 tipAt = 0.58 * vec2(sin(0.35), cos(0.35));
    float head = sdTri(q, tipAt + vec2(-0.32, 0.3), tipAt + vec2(0.3, 0.16), tipAt + vec2(-0.12, -0.3));
    return min(ring, head);
  }
  if (id == 18 || id == 19) {  // sound on / off
    float body = min(sdBox(q - vec2(-0.55, 0.0), vec2(0.16, 0.22), 0.04),
                     sdTri(q, vec2(-0.5, 0.0), vec2(0.05, 0.58), vec2(0.05, -0.58)));
    body = min(body, sdBox(q - vec2(-0.25, 0.0), vec2(0.2, 0.22), 0.0));
    if (id == 18) {
      float w1 = arcDist(q - vec2(0.1, 0.0), 0.32, PI * 0.22, PI * 0.78, 0.07);
      float w2 = arcDist(q - vec2(0.1, 0.0), 0.6, PI * 0.25, PI * 0.75, 0.07);
      return min(body, min(w1, w2));
    }
    float x = min(sdSeg(q, vec2(0.28, -0.28), vec2(0.76, 0.2)), sdSeg(q, vec2(0.28, 0.2), vec2(0.76, -0.28))) - 0.08;
    return min(body, x);
  }
  if (id == 20) {  // vibration: a phone between two waves
    float phone = sdBox(q, vec2(0.28, 0.55), 0.1);
    phone = max(phone, -sdBox(q - vec2(0.0, 0.04), vec2(0.17, 0.38), 0.02));
    vec2 r = vec2(abs(q.x), q.y);
    float wave = sdSeg(r, vec2(0.5, 0.35), vec2(0.62, 0.17));
    wave = min(wave, sdSeg(r, vec2(0.62, 0.17), vec2(0.5, -0.01)));
    wave = min(wave, sdSeg(r, vec2(0.5, -0.01), vec2(0.62, -0.19)));
    wave = min(wave, sdSeg(r, vec2(0.62, -0.19), vec2(0.5, -0.37))) - 0.06;
    return min(phone, wave);
  }
  if (id == 21) {  // home
    float roof = sdTri(q, vec2(-0.72, 0.05), vec2(0.0, 0.7), vec2(0.72, 0.05));
    float walls = sdBox(q - vec2(0.0, -0.3), vec2(0.48, 0.38), 0.04);
    float door = sdBox(q - vec2(0.0, -0.45), vec2(0.13, 0.24), 0.02);
    return max(min(roof, walls), -door);
  }
  if (id == 22) {  // lock: a body under a shackle
    float body = sdBox(q - vec2(0.0, -0.28), vec2(0.5, 0.38), 0.1);
    float shackle = arcDist(q - vec2(0.0, 0.12), 0.3, 1.5 * PI, 2.5 * PI, 0.09);
    shackle = min(shackle, arcDist(q - vec2(0.0, 0.12), 0.3, 0.0, 0.5 * PI, 0.09));
    float hole = length(q - vec2(0.0, -0.22)) - 0.09;
    return max(min(body, shackle), -hole);
  }
  if (id == 23 || id == 24) {  // chevrons pointing left / right
    vec2 r = vec2(id == 23 ? -q.x : q.x, abs(q.y));
    return sdSeg(r, vec2(-0.22, 0.55), vec2(0.3, 0.0)) - 0.13;
  }
  if (id == 25) {  // bin: a lid with a handle over a tapered can
    float lid = sdBox(q - vec2(0.0, 0.5), vec2(0.58, 0.06), 0.03);
    float handle = sdBox(q - vec2(0.0, 0.64), vec2(0.16, 0.08), 0.03);
    float can = sdTri(q, vec2(-0.5, 0.38), vec2(0.5, 0.38), vec2(0.0, -2.2));
    can = max(can, -q.y - 0.66);
    float slots = min(sdBox(q - vec2(-0.18, -0.12), vec2(0.035, 0.32), 0.02),
                      sdBox(q - vec2(0.18, -0.12), vec2(0.035, 0.32), 0.02));
    return min(min(lid, handle), max(can, -slots));
  }
  return sdBox(q, vec2(0.8), 0.25);
}
#endif

#ifdef SHAPE  // one shape and fill method, fixed when compiling
const int kShape = SHAPE;
const int kFill = FILL;
#else
#define kShape uShape
#define kFill uFillMethod
#endif

void main() {
#ifdef TEXT
  fragColor = vec4(uColor.rgb, uColor.a * texture(uTex, vUv).r);
#else
  vec2 p = (vUv - 0.5) * uSize;
  vec2 h = uSize * 0.5;
  float R = min(h.x, h.y);
  float d;
  if (kShape == 0) d = sdBox(p, h, 0.0);
  else if (kShape == 1) d = sdBox(p, h, min(uRadius, R));
  else if (kShape == 2) d = length(p) - R;
  else if (kShape == 3) d = abs(length(p) - R * 0.86) - R * 0.14;
#ifdef ICONS
  else d = icon(kShape, p / max(R, 1.0)) * R;
#else
  else d = sdBox(p, h, min(uRadius, R));
#endif
  float a = clamp(0.5 - d, 0.0, 1.0);
  if (kFill == 1) {
    a *= clamp((uFill - vUv.x) * uSize.x + 0.5, 0.0, 1.0);
  } else if (kFill == 2) {
    a *= clamp((uFill - vUv.y) * uSize.y + 0.5, 0.0, 1.0);
  } else if (kFill == 3 && uFill < 0.9999) {
    float ang = atan(p.x, p.y) / (2.0 * PI);
    if (ang < 0.0) ang += 1.0;
    float r = length(p);
    a *= clamp((uFill - ang) * 2.0 * PI * r + 0.5, 0.0, 1.0);
    a *= clamp(ang * 2.0 * PI * r + 0.5, 0.0, 1.0);
  }
  if (a <= 0.0) discard;
  vec3 col = uColor.rgb;
  // A faint top-lit gradient gives rounded panels and buttons some body.
  if (kShape == 1 || kShape == 2) col *= mix(0.9, 1.06, vUv.y);
  fragColor = vec4(col, uColor.a * a);
#endif
}
)";

// Climbs all the way to the top and keeps the last Canvas met, so with nested canvases the
// outermost one is returned. The result is null when neither the object nor an ancestor has a
// Canvas.
const GameObject* canvasOf(const GameObject* o) {
  const GameObject* root = nullptr;
  for (; o; o = o->parent())
    if (o->get<Canvas>()) root = o;
  return root;
}

}  // namespace

UiPainter::UiPainter(const std::string& contentDir, bool es) : es_(es), fonts_(contentDir) {
  std::string err;
  // One program per kind of item: a CPU rasteriser pays for every branch a shader might take.
  auto variant = [](const char* define) {
    std::string src = kUiFs;
    src.insert(src.find('\n') + 1, std::string("#define ") + define + "\n");
    return src;
  };
  if (!shape_.build("ui shapes", kUiVs, variant("SHAPES"), es, &err) ||
      !icon_.build("ui icons", kUiVs, variant("ICONS"), es, &err) ||
      !text_.build("ui text", kUiVs, variant("TEXT"), es, &err))
    throw std::runtime_error(err);
  glGenVertexArrays(1, &vao_);
  glGenBuffers(1, &vbo_);
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  // Written once: the corners' uv, in triangle-strip order.
  const float uv[8] = {0, 1, 0, 0, 1, 1, 1, 0};
  glBufferData(GL_ARRAY_BUFFER, sizeof uv, uv, GL_STATIC_DRAW);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
  glBindVertexArray(0);
}

UiPainter::~UiPainter() {
  for (auto& [k, g] : glyphs_) glDeleteTextures(1, &g.tex);
  glDeleteBuffers(1, &vbo_);
  glDeleteVertexArrays(1, &vao_);
}

// The numbers must agree with the tests in kUiFs: 0 to 3 are plain shapes, and 10 and up are
// icons, which shapeProgram compiles with ICONS. Several names may share a code, as "icon:gear"
// and "icon:settings" do. An unknown name is logged once per painter.
int UiPainter::shapeCode(const std::string& shape) {
  static const std::map<std::string, int> kCodes = {
      {"rect", 0},           {"rounded", 1},         {"circle", 2},        {"ring", 3},
      {"icon:play", 10},     {"icon:pause", 11},     {"icon:close", 12},   {"icon:check", 13},
      {"icon:settings", 14}, {"icon:gear", 14},      {"icon:star", 15},    {"icon:shield", 16},
      {"icon:retry", 17},    {"icon:restart", 17},   {"icon:sound", 18},   {"icon:sound-off", 19},
      {"icon:mute", 19},     {"icon:vibration", 20}, {"icon:vibrate", 20}, {"icon:home", 21},
      {"icon:lock", 22},     {"icon:left", 23},      {"icon:right", 24},   {"icon:bin", 25}};
  auto it = kCodes.find(shape);
  if (it != kCodes.end()) return it->second;
  if (warnedShapes_.insert(shape).second)
    log::line("UI image shape \"" + shape + "\" unknown; drawn as a rounded rectangle");
  return 1;
}

void UiPainter::quad(const Mapping& m, float x0, float y0, float x1, float y1, bool flipV) {
  Vec2 a = m.apply(x0, y0), b = m.apply(x1, y0), c = m.apply(x1, y1), d = m.apply(x0, y1);
  // Triangle strip: top-left, bottom-left, top-right, bottom-right.
  const float v[8] = {a.x, a.y, d.x, d.y, b.x, b.y, c.x, c.y};
  drawnTop_ = std::min({drawnTop_, a.y, b.y, c.y, d.y});
  drawnBottom_ = std::max({drawnBottom_, a.y, b.y, c.y, d.y});
  glUniform2fv(current_->loc("uQuad"), 4, v);
  glUniform1f(current_->loc("uFlipV"), flipV ? 1.0f : 0.0f);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void UiPainter::draw(const std::vector<UiDrawItem>& items, Vec2 screen, int fbW, int fbH) {
  ++frame_;
  fbW_ = fbW;
  fbH_ = fbH;
  drawnTop_ = static_cast<float>(fbH);
  drawnBottom_ = 0;
  if (screen.x <= 0 || screen.y <= 0) return;
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  current_ = nullptr;
  glActiveTexture(GL_TEXTURE0);
  // Untextured items leave the scene's shadow map bound otherwise, and WebGL refuses to draw
  // with a depth-compare texture behind a plain sampler.
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  for (const UiDrawItem& it : items) {
    if (it.color.a <= 0.001f) continue;
    Mapping m{static_cast<float>(fbW) / screen.x, static_cast<float>(fbH) / screen.y, it.pivotPx,
              it.scale};
    if (it.kind == UiDrawItem::kImage)
      drawImage(it, m);
    else
      drawText(it, m);
  }
  glBindVertexArray(0);
  glDisable(GL_BLEND);
  evict();
}

// Sets the uniforms shared by all items only when the program changes, so runs of items with the
// same program skip that work. Go through here instead of calling Program::use directly, or
// current_ no longer matches what is bound.
Program& UiPainter::use(Program& p) {
  if (current_ != &p) {
    p.use();
    p.set("uFb", Vec2{static_cast<float>(fbW_), static_cast<float>(fbH_)});
    p.set("uTex", 0);
    current_ = &p;
  }
  return p;
}

Program& UiPainter::shapeProgram(int shape, int fillMethod) {
  // The fill method is 0 to 3, so multiplying by 4 keeps keys apart: shape 12 with method 3 is 51.
  // A fifth method would need a larger factor.
  std::unique_ptr<Program>& p = variants_[shape * 4 + fillMethod];
  if (!p) {
    p = std::make_unique<Program>();
    std::string defines = "#define SHAPE " + std::to_string(shape) + "\n#define FILL " +
                          std::to_string(fillMethod) + "\n";
    if (shape >= 10) defines += "#define ICONS\n";
    std::string src = kUiFs, err;
    src.insert(src.find('\n') + 1, defines);
    if (!p->build("ui shape " + std::to_string(shape), kUiVs, src, es_, &err)) {
      log::line(err + "; the general shape program draws it");
      // The empty program stays in the map as a mark of failure. Without it the null check above
      // would compile the same broken variant again for every image.
      p.reset(new Program());
    }
  }
  // Only icon_ has the icon code compiled in, so codes from 10 up must fall back to it and not to
  // shape_.
  if (p->id() == 0) return shape >= 10 ? icon_ : shape_;
  return *p;
}

void UiPainter::drawImage(const UiDrawItem& it, const Mapping& m) {
  const Image* img = it.image;
  // A negative fill amount hides the image whatever its method. Zero hides it only when there is a
  // fill method; without one the full shape is drawn.
  if (!img || img->fillAmount < 0) return;
  int method = 0;
  if (img->fillMethod == "horizontal")
    method = 1;
  else if (img->fillMethod == "vertical")
    method = 2;
  else if (img->fillMethod == "radial")
    method = 3;
  float fill = std::clamp(img->fillAmount, 0.0f, 1.0f);
  if (method != 0 && fill <= 0) return;
  float k = 1;
  if (const GameObject* root = canvasOf(it.object)) k = root->get<Canvas>()->scaleFactor();
  // Size after all scaling, in pixels, as the shader measures distances in them. A negative scale
  // mirrors the quad, but the size given to the shader must stay positive.
  Vec2 size{std::fabs(it.rect.w * it.scale.x * m.sx), std::fabs(it.rect.h * it.scale.y * m.sy)};
  if (size.x < 0.01f || size.y < 0.01f) return;
  int shape = shapeCode(img->shape);
  Program& prog = use(shapeProgram(shape, method));
  // The general programs read uShape and uFillMethod at run time; in the compiled variants both
  // are constants.
  prog.set("uShape", shape);
  prog.set("uSize", size);
  // Uses the vertical scale alone, so corners stay circular when the two axes stretch differently.
  // A radius of 12 with k = 2, item scale 1 and m.sy = 1.5 gives 36 pixels; the shader caps it at
  // half the shorter side.
  prog.set("uRadius", img->cornerRadius * k * std::fabs(it.scale.y) * m.sy);
  prog.set("uFillMethod", method);
  prog.set("uFill", fill);
  prog.set("uColor", it.color);
  quad(m, it.rect.x, it.rect.y, it.rect.x + it.rect.w, it.rect.y + it.rect.h, false);
}

// Returns the texture for one piece at one outline width, making it on first use. Colour is not in
// the key because the texture holds coverage only and uColor tints it. The pointer stays good
// while more entries are added, since unordered_map does not move its elements, but not past
// evict().
const UiPainter::Glyphs* UiPainter::glyphs(const TextPiece& p, int outline) {
  std::string key = p.file + '|' + std::to_string(p.px) + (p.bold ? "b|" : "|") +
                    std::to_string(outline) + '|' + p.text;
  auto found = glyphs_.find(key);
  if (found != glyphs_.end()) {
    found->second.lastUsed = frame_;
    return found->second.tex ? &found->second : nullptr;
  }
  Glyphs g;
  g.lastUsed = frame_;
  // Style and outline are state of the shared face, so both are set for each rendering. The
  // outline goes back to 0 afterwards because measure() sets only the style and relies on there
  // being no outline.
  TTF_SetFontStyle(p.font, p.bold ? TTF_STYLE_BOLD : TTF_STYLE_NORMAL);
  TTF_SetFontOutline(p.font, outline);
  SDL_Surface* s = TTF_RenderUTF8_Blended(p.font, p.text.c_str(), SDL_Color{255, 255, 255, 255});
  TTF_SetFontOutline(p.font, 0);
  if (s) {
    // RGBA32 fixes the byte order as R, G, B, A on every platform, which is what makes offset 3
    // below the alpha.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(s);
    if (rgba) {
      std::vector<uint8_t> alpha(static_cast<size_t>(rgba->w) * rgba->h);
      SDL_LockSurface(rgba);
      for (int y = 0; y < rgba->h; ++y) {
        // Rows are stepped by pitch, which may be larger than w * 4.
        const uint8_t* row = static_cast<const uint8_t*>(rgba->pixels) + y * rgba->pitch;
        for (int x = 0; x < rgba->w; ++x)
          alpha[static_cast<size_t>(y) * rgba->w + x] = row[x * 4 + 3];
      }
      SDL_UnlockSurface(rgba);
      g.w = rgba->w;
      g.h = rgba->h;
      SDL_FreeSurface(rgba);
      glGenTextures(1, &g.tex);
      glBindTexture(GL_TEXTURE_2D, g.tex);
      // The alpha rows are packed without padding. At the default alignment of 4, GL would read a
      // 13-pixel row as 16 bytes and slant the image.
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, g.w, g.h, 0, GL_RED, GL_UNSIGNED_BYTE, alpha.data());
      glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
      // The default minifying filter needs mipmaps, and this texture has none; without this line
      // it would be incomplete and not sample properly.
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
  }
  // A failed rendering is stored too, with tex 0, so the same text is not rasterised again each
  // frame until the entry is evicted.
  auto& slot = glyphs_[key] = g;
  return slot.tex ? &slot : nullptr;
}

void UiPainter::drawText(const UiDrawItem& it, const Mapping& m) {
  if (it.text.empty() || it.fontSizePx <= 0) return;
  // Glyphs are rasterised at framebuffer resolution, before the item's own scale, so an
  // animated scale does not make new textures every frame.
  float px = it.fontSizePx * m.sy;
  float wrap = std::fabs(it.rect.w) * m.sx;
  float refToPx = 1;
  // Pixels per unit of the label's font size, for runs that carry their own size. A label size of
  // 40 shown at 60 with m.sy = 2 gives 3, so a run of size 20 becomes 60 pixels.
  if (const auto* label = dynamic_cast<const TextLabel*>(it.graphic); label && label->fontSize > 0)
    refToPx = it.fontSizePx / label->fontSize * m.sy;
  // Holds what the layout depends on. Item colour and outline are left out because they are
  // applied while drawing. Size and wrap width are rounded, so 31.6 and 32.4 pixels share
  // whichever layout was made first.
  std::string key = it.font + '|' + std::to_string(std::lround(px)) + '|' +
                    std::to_string(std::lround(wrap)) + '|' + std::to_string(refToPx) + '|' +
                    it.align + (it.rich ? "|r|" : "|p|") + it.text;
  auto found = layouts_.find(key);
  if (found == layouts_.end()) {
    std::vector<TextRun> runs;
    if (it.rich) {
      runs = parseRichText(it.text, it.font);
    } else {
      // Plain text becomes a single run, so markup in it is shown as written.
      TextRun r;
      r.text = it.text;
      r.font = it.font;
      runs.push_back(r);
    }
    TextStyle st;
    st.font = it.font;
    st.sizePx = px;
    st.refToPx = refToPx;
    st.wrapWidth = wrap;
    st.align = it.align;
    found = layouts_.emplace(key, Layout{layoutText(fonts_, runs, st), frame_}).first;
  }
  found->second.lastUsed = frame_;
  const TextBlock& block = found->second.block;
  if (block.pieces.empty()) return;

  // The block sits in the rect: aligned horizontally, centred vertically (canvas points).
  float bw = block.width / m.sx, bh = block.height / m.sy;
  float ox = it.rect.x;
  if (it.align == "center")
    ox += (it.rect.w - bw) * 0.5f;
  else if (it.align == "right")
    ox += it.rect.w - bw;
  float oy = it.rect.y + (it.rect.h - bh) * 0.5f;

  Program& prog = use(text_);
  auto pass = [&](int outline, bool shadowPass) {
    for (const TextPiece& p : block.pieces) {
      const Glyphs* g = glyphs(p, outline);
      if (!g) continue;
      // A run's own colour replaces the item's but is still multiplied by its alpha, so fading the
      // item fades coloured runs too.
      Color c =
          p.hasColor ? Color{p.color.r, p.color.g, p.color.b, p.color.a * it.color.a} : it.color;
      if (shadowPass) c = {c.r * 0.18f, c.g * 0.18f, c.b * 0.22f, c.a * 0.85f};
      prog.set("uColor", c);
      // Bound after glyphs(), which binds a texture of its own when it has to create one.
      glBindTexture(GL_TEXTURE_2D, g->tex);
      // An outlined bitmap is larger by the outline on each side, so it starts that much further
      // left and up to stay centred behind the plain glyphs.
      float x0 = ox + (p.x - static_cast<float>(outline)) / m.sx;
      float y0 = oy + (p.y - static_cast<float>(outline)) / m.sy;
      quad(m, x0, y0, x0 + static_cast<float>(g->w) / m.sx, y0 + static_cast<float>(g->h) / m.sy,
           true);
    }
  };
  // The outline pass goes first so that the text covers its middle. The width is 7% of the size:
  // 40 pixels give 2.8, rounded to 3, and small text still gets 1.
  if (it.outline) pass(std::max(1, static_cast<int>(std::lround(px * 0.07f))), true);
  pass(0, false);
}

// Past 256 entries, a cache drops those unused for more than 120 frames: one last used in frame
// 100 survives frame 220 and goes in 221. Entries in recent use are kept, so a cache can stay
// above 256.
void UiPainter::evict() {
  // Texts that change every frame (scores, timers) must not pile up.
  if (glyphs_.size() > 256) {
    for (auto i = glyphs_.begin(); i != glyphs_.end();) {
      if (frame_ - i->second.lastUsed > 120) {
        // The map holds only the texture's name, so erasing the entry alone would leak the GL
        // texture.
        if (i->second.tex) glDeleteTextures(1, &i->second.tex);
        i = glyphs_.erase(i);
      } else {
        ++i;
      }
    }
  }
  if (layouts_.size() > 256) {
    for (auto i = layouts_.begin(); i != layouts_.end();)
      i = frame_ - i->second.lastUsed > 120 ? layouts_.erase(i) : std::next(i);
  }
}

}  // namespace salvo::gl
