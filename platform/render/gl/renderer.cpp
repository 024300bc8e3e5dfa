#include "platform/render/gl/renderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "platform/core/content_watcher.h"
#include "platform/device/device.h"
#include "platform/render/gl/meshes.h"
#include "platform/render/gl/ui_painter.h"
#include "platform/ui/ui.h"

namespace salvo::gl {
namespace {

// The content watcher's load error, over everything: a dark panel across the top with the
// file, the JSON path and what was expected, one per line.
std::vector<UiDrawItem> contentErrorOverlay(const std::string& lines, Vec2 screen) {
  // Static because the returned item keeps a pointer to it and is drawn after this function has
  // returned.
  static Image panel;
  panel.shape = "rounded";
  panel.cornerRadius = 10;
  const float font = std::max(11.0f, screen.x / 32);
  const float margin = screen.x / 36, pad = font * 0.7f;
  const float textW = screen.x - 2 * margin - 2 * pad;
  // Wrapped lines, roughly: the panel only has to hold them.
  int rows = 0;
  // On a screen 720 wide the font is 22.5 and textW 648.5, so a row holds about 51 characters
  // (648.5 / 12.6) and a line of 60 counts as two rows.
  const float perRow = std::max(8.0f, textW / (font * 0.56f));
  // `<=` lets an empty string or the empty piece after a final newline count as a row. The loop
  // ends because the last piece sets `at` to size + 1.
  for (size_t at = 0; at <= lines.size();) {
    size_t end = lines.find('\n', at);
    if (end == std::string::npos) end = lines.size();
    rows += 1 + static_cast<int>(static_cast<float>(end - at) / perRow);
    at = end + 1;
  }
  const float lineH = font * 1.3f;
  const float titleH = font * 1.5f;
  UiDrawItem bg{};
  bg.kind = UiDrawItem::kImage;
  bg.object = nullptr;
  bg.image = &panel;
  bg.color = {0.32f, 0.04f, 0.06f, 0.9f};
  bg.rect = {margin, margin, screen.x - 2 * margin, titleH + rows * lineH + 2 * pad};
  UiDrawItem title{};
  title.kind = UiDrawItem::kText;
  title.object = nullptr;
  title.font = FontLibrary::kDefaultName;
  title.fontSizePx = font * 1.05f;
  title.align = "left";
  title.color = {1, 0.8f, 0.3f, 1};
  title.text = "CONTENT NOT RELOADED";
  title.rect = {margin + pad, margin + pad, textW, titleH};
  // Copied from the title, so the body keeps its font, alignment and kind; only what differs is
  // set below.
  UiDrawItem body = title;
  body.fontSizePx = font;
  body.color = {1, 1, 1, 1};
  body.text = lines;
  body.rect = {margin + pad, margin + pad + titleH, textW, rows * lineH};
  return {bg, title, body};
}

// The lit shaders' shared part: the materials' uniforms and the light on a surface, split into
// what the sun's shadow leaves (ambient, rim, glow) and what it takes away (sun, highlight).
const char* kLighting = R"(
uniform vec4 uColor;
uniform float uEmission;  // a glow of the material's own colour
uniform vec3 uSunDir;
uniform vec3 uSunColor;
uniform vec3 uSkyAmb;
uniform vec3 uGroundAmb;
uniform vec3 uEye;
uniform vec2 uFog;  // distance to fog: x * distance + y
uniform vec2 uShadowTexel;  // x: texel in uv, y: texel in metres

void light(vec3 n, vec3 v, out vec3 ambient, out vec3 sun, out float diff) {
  diff = max(dot(n, uSunDir), 0.0);
  vec3 amb = mix(uGroundAmb, uSkyAmb, n.y * 0.5 + 0.5);
  vec3 h = normalize(uSunDir + v);
  float x = max(dot(n, h), 0.0);
  float x2 = x * x, x4 = x2 * x2, x8 = x4 * x4, x32 = x8 * x8;
  x32 *= x32;
  float r = 1.0 - max(dot(n, v), 0.0);
  ambient = uColor.rgb * (amb + uEmission) + uSkyAmb * (r * r * r * 0.22);
  sun = uColor.rgb * uSunColor * diff + uSunColor * (x32 * x8 * 0.28);  // x^40
}
)";

// VERTEX_LIT: the light comes from the vertices and only the shadow is read per pixel, for
// surfaces where per-pixel light adds nothing (the floor: flat, dense enough in vertices).
const char* kLitVs = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
uniform mat4 uModel;
uniform mat3 uNormalMat;
uniform mat4 uViewProj;
uniform mat4 uLightVP;
//LIGHTING
out vec3 vWorld;
out vec3 vNormal;
out vec3 vShadow;  // shadow map coordinates (the light's projection is orthographic: linear)
#ifdef VERTEX_LIT
out vec3 vAmbient;
out vec3 vSun;
out float vFog;
#endif
void main() {
  vec4 w = uModel * vec4(aPos, 1.0);
  vWorld = w.xyz;
  vNormal = uNormalMat * aNormal;
  // Offset along the normal against acne on surfaces the sun grazes.
  vec4 l = uLightVP * vec4(w.xyz + normalize(vNormal) * (uShadowTexel.y * 1.5), 1.0);
  vShadow = l.xyz * 0.5 + 0.5;
#ifdef VERTEX_LIT
  vec3 toEye = uEye - w.xyz;
  float dist = length(toEye);
  float diff;
  light(normalize(vNormal), toEye / max(dist, 1e-4), vAmbient, vSun, diff);
  vFog = dist * uFog.x + uFog.y;
#endif
  gl_Position = uViewProj * w;
}
)";

// Written for a CPU rasteriser as much as for a GPU, which runs both sides of every branch:
// what is linear across a triangle comes from the vertex shader, powers are multiplications,
// and what a material or a frame leaves out (shadows, lighting) is a variant of its own
// (SHADOWS, SOFT_SHADOWS, UNLIT, VERTEX_LIT defined before compiling).
const char* kLitFs = R"(#version 330 core
in vec3 vWorld;
in vec3 vNormal;
in vec3 vShadow;
#ifdef VERTEX_LIT
in vec3 vAmbient;
in vec3 vSun;
in float vFog;
#endif
out vec4 fragColor;
//LIGHTING
uniform vec3 uFogColor;
uniform sampler2DShadow uShadowMap;

float shadowAt() {
#ifdef SHADOWS
  // Outside the map the edge texels answer: the shadow pass keeps them empty. Depth beyond
  // the light's far plane is clamped to it (a fixed-point depth map), so that is lit too.
  vec3 c = vShadow;
  float t = uShadowTexel.x;
  float z = c.z - 0.0008;
#ifdef SOFT_SHADOWS
  float s = texture(uShadowMap, vec3(c.xy + vec2(-0.7, -0.7) * t, z));
  s += texture(uShadowMap, vec3(c.xy + vec2(0.7, -0.7) * t, z));
  s += texture(uShadowMap, vec3(c.xy + vec2(-0.7, 0.7) * t, z));
  s += texture(uShadowMap, vec3(c.xy + vec2(0.7, 0.7) * t, z));
  return s * 0.25;
#else
  return texture(uShadowMap, vec3(c.xy, z));  // filtered: a 2 x 2 comparison
#endif
#else
  return 1.0;
#endif
}

void main() {
#if defined(VERTEX_LIT)
  vec3 col = vAmbient + vSun * shadowAt();
  col = col / (1.0 + max(col - 1.0, 0.0) * 0.5);
  float f = clamp(vFog, 0.0, 1.0);
#else
  vec3 toEye = uEye - vWorld;
  float dist = length(toEye);
#ifdef UNLIT
  vec3 col = uColor.rgb;
#else
  vec3 n = normalize(vNormal);
  if (!gl_FrontFacing) n = -n;
  vec3 ambient, sun;
  float diff;
  light(n, toEye / max(dist, 1e-4), ambient, sun, diff);
  vec3 col = ambient + sun * (diff > 0.0 ? shadowAt() : 1.0);
  col = col / (1.0 + max(col - 1.0, 0.0) * 0.5);
#endif
  float f = clamp(dist * uFog.x + uFog.y, 0.0, 1.0);
#endif
  col = mix(col, uFogColor, f * f * (3.0 - 2.0 * f));
  fragColor = vec4(col, uColor.a);
}
)";

// The sky fills what the scene left empty (drawn last, at the far plane). The ray through each
// pixel is linear across the screen before it is normalised, so the vertex shader makes it.
// Without SUN it leaves out the sun and its glow (the camera looks away from them).
const char* kSkyVs = R"(#version 330 core
uniform mat4 uInvViewProj;
uniform vec3 uEye;
out vec3 vRay;
void main() {
  vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1));
  vec4 far = uInvViewProj * vec4(p, 1.0, 1.0);
  vRay = (far.xyz - uEye * far.w) * sign(far.w);
  gl_Position = vec4(p, 1.0, 1.0);
}
)";

// Both branches start from uHorizon at t = 0, so there is no seam at the horizon. Upwards the
// colour reaches uTop at t = 0.65, downwards 82 % of the horizon colour at t = -0.4. The SUN part
// is compiled in only when the constructor inserts the define.
const char* kSkyFs = R"(#version 330 core
in vec3 vRay;
out vec4 fragColor;
uniform vec3 uHorizon;
uniform vec3 uTop;
uniform vec3 uSunDir;
void main() {
  vec3 dir = normalize(vRay);
  float t = dir.y;
  vec3 col;
  if (t >= 0.0)
    col = mix(uHorizon, uTop, smoothstep(0.0, 0.65, t));
  else
    col = mix(uHorizon, uHorizon * 0.82, smoothstep(0.0, 0.4, -t));
  // A soft brightening near the horizon and around the sun.
  col += vec3(1.0, 0.97, 0.9) * (0.06 * exp(-abs(t) * 9.0));
#ifdef SUN
  float sun = max(dot(dir, uSunDir), 0.0);
  col += vec3(1.0, 0.93, 0.75) * (pow(sun, 400.0) * 0.8 + pow(sun, 12.0) * 0.12);
#endif
  fragColor = vec4(col, 1.0);
}
)";

// Reads only attribute 0, which lod sets up as the position, so the shadow pass can draw with the
// same vertex arrays as the lit programs.
const char* kDepthVs = R"(#version 330 core
layout(location = 0) in vec3 aPos;
uniform mat4 uModel;
uniform mat4 uLightVP;
void main() { gl_Position = uLightVP * (uModel * vec4(aPos, 1.0)); }
)";

// The colour goes nowhere: the shadow targets have no colour attachment and their draw buffer is
// off. Only the depth is kept.
const char* kDepthFs = R"(#version 330 core
out vec4 fragColor;
void main() { fragColor = vec4(1.0); }
)";

// The size is a full width: corners run from -1 to 1 and are scaled by half the size, so size 2
// reaches 1 metre to either side of the centre. The three attributes must match the ten floats per
// vertex that drawParticles writes.
const char* kParticleVs = R"(#version 330 core
layout(location = 0) in vec3 aCentre;
layout(location = 1) in vec3 aCorner;  // xy: corner in -1..1, z: size
layout(location = 2) in vec4 aColor;
uniform mat4 uViewProj;
uniform vec3 uRight;
uniform vec3 uUp;
out vec2 vUv;
out vec4 vColor;
out vec3 vWorld;
void main() {
  vec3 w = aCentre + (uRight * aCorner.x + uUp * aCorner.y) * (aCorner.z * 0.5);
  vUv = aCorner.xy;
  vColor = aColor;
  vWorld = w;
  gl_Position = uViewProj * vec4(w, 1.0);
}
)";

// Cuts the quad to a disc: full alpha up to r = 0.72, fading to none at 1, so the corners at r =
// 1.41 are discarded. Brightness falls from 1.3 times the colour in the middle to 0.85 at the rim.
const char* kParticleFs = R"(#version 330 core
in vec2 vUv;
in vec4 vColor;
in vec3 vWorld;
out vec4 fragColor;
uniform vec3 uEye;
uniform vec3 uFogColor;
uniform vec2 uFog;  // distance to fog: x * distance + y
void main() {
  float r = length(vUv);
  float a = 1.0 - smoothstep(0.72, 1.0, r);
  if (a <= 0.0) discard;
  vec3 col = vColor.rgb * (0.85 + 0.45 * (1.0 - r * r));
  float f = clamp(length(uEye - vWorld) * uFog.x + uFog.y, 0.0, 1.0);
  fragColor = vec4(mix(col, uFogColor, f), vColor.a * a);
}
)";

Vec3 rgb(const Color& c) {
  return {c.r, c.g, c.b};
}
Color mix(const Color& a, const Color& b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
          a.a + (b.a - a.a) * t};
}

// Frustum planes of a view-projection (inside: a x + b y + c z + d >= 0).
void frustumPlanes(const Mat4& m, Plane out[6]) {
  // Each plane is the matrix's row 3 plus or minus row i. For i = 0, s = -1 gives w - x >= 0, the
  // right side, in out[0], and s = 1 gives w + x >= 0, the left side, in out[1].
  for (int i = 0; i < 3; ++i)
    for (int s = -1; s <= 1; s += 2) {
      Plane& p = out[i * 2 + (s > 0)];
      p.a = m.at(3, 0) + s * m.at(i, 0);
      p.b = m.at(3, 1) + s * m.at(i, 1);
      p.c = m.at(3, 2) + s * m.at(i, 2);
      p.d = m.at(3, 3) + s * m.at(i, 3);
      // With a unit normal the plane's value at a point is a distance in world units, which
      // sphereVisible compares with a radius.
      float l = std::sqrt(p.a * p.a + p.b * p.b + p.c * p.c);
      if (l > 0) p.a /= l, p.b /= l, p.c /= l, p.d /= l;
    }
}

// Rejects a sphere only when it lies wholly behind one plane. One that is outside near a corner of
// the frustum can still pass; that costs a draw but loses nothing visible.
bool sphereVisible(const Plane planes[6], const Vec3& c, float r) {
  for (int i = 0; i < 6; ++i)
    if (planes[i].a * c.x + planes[i].b * c.y + planes[i].c * c.z + planes[i].d < -r) return false;
  return true;
}

// FNV-1a over the bytes of what a frame shows.
struct Hasher {
  uint64_t h = 1469598103934665603ull;
  void bytes(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  }
  // Hashes the raw bytes of the value: a pointer counts by its address, and floats by their bits,
  // so 0 and -0 differ.
  template <class T>
  void add(const T& v) {
    bytes(&v, sizeof v);
  }
  // Chosen over the template for strings, whose own bytes would not be their text. The length goes
  // first so that "ab", "c" and "a", "bc" feed different bytes to the hash.
  void add(const std::string& s) {
    add(s.size());
    bytes(s.data(), s.size());
  }
};

// The lowest height on screen (-1 bottom .. 1 top, normalised device y) above which an opaque
// floor quad leaves rows uncovered: below it the floor spans the whole width, so the sky is
// not seen there. -1 when it does not cover the bottom rows across.
float floorCoversBelow(const Mat4& viewProj, const Mat4& model) {
  struct P {
    float x, y, z, w;
  };
  std::vector<P> poly;
  // The corners of the 10 x 10 plane mesh, carried to clip space. They are listed in order around
  // the rim, which the clipping and the edge walk below depend on.
  for (auto [u, v] : {std::pair{-5.0f, -5.0f}, {5.0f, -5.0f}, {5.0f, 5.0f}, {-5.0f, 5.0f}}) {
    Vec3 w = model.transformPoint({u, 0, v});
    P c{0, 0, 0, 0};
    float* out[4] = {&c.x, &c.y, &c.z, &c.w};
    for (int r = 0; r < 4; ++r)
      *out[r] = viewProj.at(r, 0) * w.x + viewProj.at(r, 1) * w.y + viewProj.at(r, 2) * w.z +
                viewProj.at(r, 3);
    poly.push_back(c);
  }
  // Clipped to the near and the far plane, as drawing does.
  for (float side : {1.0f, -1.0f}) {
    std::vector<P> in = poly;
    poly.clear();
    // side = 1 tests w + z >= 0, the near plane, and side = -1 tests w - z >= 0, the far plane.
    auto d = [&](const P& p) { return p.w + side * p.z; };  // >= 0 inside
    for (size_t i = 0; i < in.size(); ++i) {
      const P& a = in[i];
      const P& b = in[(i + 1) % in.size()];
      if (d(a) >= 0) poly.push_back(a);
      // An edge that changes sides adds the point where it crosses. With d(a) = 1 and d(b) = -3, t
      // is 1 / 4, a quarter of the way from a to b.
      if ((d(a) >= 0) != (d(b) >= 0)) {
        float t = d(a) / (d(a) - d(b));
        poly.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                        a.w + (b.w - a.w) * t});
      }
    }
    // Nothing with an area is left in view, so the floor hides no sky.
    if (poly.size() < 3) return -1;
  }
  // Where the left and the right edge of the screen cross the (convex) projected floor.
  float lo = -1e9f, hi = 1e9f;
  for (float edge : {-1.0f, 1.0f}) {
    // If the floor never meets this screen edge, a stays at 1e9, lo becomes 1e9 and the function
    // returns -1.
    float a = 1e9f, b = -1e9f;
    for (size_t i = 0; i < poly.size(); ++i) {
      const P& p = poly[i];
      const P& q = poly[(i + 1) % poly.size()];
      // Both clips together leave w >= |z|, so points behind the eye, whose w is negative, are
      // gone before this division.
      float px = p.x / p.w, py = p.y / p.w, qx = q.x / q.w, qy = q.y / q.w;
      if ((px - edge) * (qx - edge) > 0 || px == qx) continue;
      float y = py + (qy - py) * (edge - px) / (qx - px);
      a = std::min(a, y);
      b = std::max(b, y);
    }
    lo = std::max(lo, a);
    hi = std::min(hi, b);
  }
  // If the floor spans -1.4 to 0.3 at the left edge and -1.6 to 0.1 at the right, lo is -1.4 and
  // hi 0.1. Between the bottom and 0.1 both ends of a row are on the floor, and as the floor is
  // convex the whole row is, so 0.1 is returned.
  return lo <= -1 && hi > lo ? std::min(hi, 1.0f) : -1;
}

// Fog as x * distance + y (0 clear, 1 all horizon).
Vec2 fogTerms(const Camera& cam) {
  // The end is kept at least 0.01 beyond the start, so k stays finite and positive. A start of 20
  // and an end of 70 give k = 0.02 and an offset of -0.4; a distance of 45 then gives 0.5.
  const float start = cam.fogStart, end = std::max(cam.fogEnd, cam.fogStart + 0.01f);
  const float k = 1 / (end - start);
  return {k, -start * k};
}

// Sets only the last column and counts on a default Mat4 being the identity.
Mat4 translation(float x, float y, float z) {
  Mat4 t;
  t.at(0, 3) = x;
  t.at(1, 3) = y;
  t.at(2, 3) = z;
  return t;
}

}  // namespace

// Points from a surface towards the sun. The lit shaders, the sky and the shadow pass all take it
// from here, so shading, the glow and the shadows agree.
Vec3 sunDirection() {
  return Vec3{-0.42f, 0.78f, -0.46f}.normalized();
}

// Needs a current GL context. The programs are built before the buffers and vertex arrays are
// made, so a shader that fails throws while none of those exist; the destructor would not run to
// delete them.
Renderer::Renderer(const std::string& contentDir, bool es) : es_(es) {
  std::string err;
  auto variant = [](const char* src, const char* defines) {
    std::string s = src;
    // #version has to stay the first line of a shader, so the defines go in right after its
    // newline.
    s.insert(s.find('\n') + 1, defines);
    // Swaps the ten characters of the marker for the shared lighting code. A source without the
    // marker, such as the sky's, stays as it is.
    if (auto at = s.find("//LIGHTING"); at != std::string::npos) s.replace(at, 10, kLighting);
    return s;
  };
  auto lit = [&](Program& p, const char* name, const char* defines) {
    return p.build(name, variant(kLitVs, defines), variant(kLitFs, defines), es, &err);
  };
  if (!lit(litSoft_, "lit, soft shadows", "#define SHADOWS\n#define SOFT_SHADOWS\n") ||
      !lit(litHard_, "lit, hard shadows", "#define SHADOWS\n") || !lit(litPlain_, "lit", "") ||
      !lit(vertexSoft_, "lit per vertex, soft shadows",
           "#define VERTEX_LIT\n#define SHADOWS\n#define SOFT_SHADOWS\n") ||
      !lit(vertexHard_, "lit per vertex, hard shadows", "#define VERTEX_LIT\n#define SHADOWS\n") ||
      !lit(vertexPlain_, "lit per vertex", "#define VERTEX_LIT\n") ||
      !lit(unlit_, "unlit", "#define UNLIT\n") ||
      !sky_.build("sky", kSkyVs, variant(kSkyFs, "#define SUN\n"), es, &err) ||
      !skyNoSun_.build("sky without the sun", kSkyVs, kSkyFs, es, &err) ||
      !depth_.build("shadow", kDepthVs, kDepthFs, es, &err) ||
      !particle_.build("particles", kParticleVs, kParticleFs, es, &err))
    throw std::runtime_error(err);
  // The sky makes its vertices from gl_VertexID and has no attributes, but a core profile still
  // wants a vertex array bound to draw.
  glGenVertexArrays(1, &emptyVao_);
  glGenVertexArrays(1, &particleVao_);
  glGenBuffers(1, &particleVbo_);
  glBindVertexArray(particleVao_);
  glBindBuffer(GL_ARRAY_BUFFER, particleVbo_);
  // Ten floats per vertex: centre (3), corner and size (3), colour (4).
  const GLsizei stride = 10 * sizeof(float);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<void*>(3 * sizeof(float)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<void*>(6 * sizeof(float)));
  glBindVertexArray(0);
  ui_ = std::make_unique<UiPainter>(contentDir, es);
}

Renderer::~Renderer() {
  for (auto& [k, s] : meshes_)
    for (Gpu& g : s.lod) {
      // Levels that were never drawn have no buffers. lod makes the vertex array and both buffers
      // together, so vao stands for all three; the split pair exists only where drawSplit has run.
      if (!g.vao) continue;
      glDeleteVertexArrays(1, &g.vao);
      glDeleteBuffers(1, &g.vbo);
      glDeleteBuffers(1, &g.ibo);
      if (g.splitVao) glDeleteVertexArrays(1, &g.splitVao);
      if (g.splitIbo) glDeleteBuffers(1, &g.splitIbo);
    }
  glDeleteVertexArrays(1, &emptyVao_);
  glDeleteVertexArrays(1, &particleVao_);
  glDeleteBuffers(1, &particleVbo_);
  dropShadowTargets();
}

size_t Renderer::cachedTextTextures() const {
  return ui_->cachedTextures();
}

// Both settings are part of the frame signature, so a change of quality is drawn even if the scene
// stands still.
void Renderer::setQuality(const QualityStep& q) {
  setShadowMapSize(q.shadowMapSize);
  softShadows_ = q.softShadows;
}

// An unchanged size returns early and keeps the targets. Otherwise they are dropped, and
// shadowPass makes new ones at the new size when it next runs. Zero or a negative size turns
// shadows off.
void Renderer::setShadowMapSize(int texels) {
  if (texels == shadowSize_) return;
  shadowSize_ = std::max(0, texels);
  dropShadowTargets();
}

void Renderer::dropShadowTargets() {
  for (GLuint* fbo : {&shadowFbo_, &layerFbo_})
    if (*fbo) glDeleteFramebuffers(1, fbo);
  for (GLuint* tex : {&shadowTex_, &layerTex_})
    if (*tex) glDeleteTextures(1, tex);
  shadowFbo_ = shadowTex_ = layerFbo_ = layerTex_ = 0;
  // A new layer texture holds nothing yet, so the next layered pass has to draw the still casters
  // again.
  layerReady_ = false;
}

// Makes a depth texture and a framebuffer around it, shadowSize_ texels square. The caller's
// framebuffer is bound again on the way out, and on failure both handles are 0, which the callers
// read as no target.
bool Renderer::makeDepthTarget(GLuint& fbo, GLuint& tex) {
  GLint target = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target);
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, shadowSize_, shadowSize_, 0,
               GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
  // Linear filtering together with the compare mode below makes one look-up blend the results of
  // four depth comparisons, not the depths themselves.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, tex, 0);
  // There is no colour attachment, so drawing to and reading from colour are turned off before the
  // completeness check.
  GLenum none = GL_NONE;
  glDrawBuffers(1, &none);
  glReadBuffer(GL_NONE);
  const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(target));
  if (!ok) {
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &tex);
    fbo = tex = 0;
  }
  return ok;
}

// Compares the matrices bit by bit. A difference as small as 0 against -0 counts as a move, which
// costs a redraw but never leaves a stale shadow.
bool Renderer::Placed::operator==(const Placed& o) const {
  return mesh == o.mesh && std::memcmp(model.m, o.model.m, sizeof model.m) == 0;
}

// The caller must have pushed this caster onto placedNow_ just before, because the last index
// there is the first place looked at in placedBefore_.
bool Renderer::stillSinceLastFrame(const MeshRenderer* mr, const Placed& now) const {
  // Casters usually come in the same order every frame: look where this one was first.
  const size_t at = placedNow_.size() - 1;
  if (at < placedBefore_.size() && placedBefore_[at].first == mr)
    return placedBefore_[at].second == now;
  for (const auto& [who, was] : placedBefore_)
    if (who == mr) return was == now;
  // A caster that was not there last frame counts as moving.
  return false;
}

Renderer::Shape& Renderer::shape(const MeshRenderer& mr) {
  // An unknown mesh name becomes "box" here, so s.name is a known one wherever it is tested later.
  const std::string& name = MeshRenderer::knownMesh(mr.mesh) ? mr.mesh : std::string("box");
  std::string key = primitiveKey(name, mr.inner, mr.arc);
  auto it = meshes_.find(key);
  if (it != meshes_.end()) return it->second;
  // Items hold pointers to these entries while later calls add more, so the container must not
  // move its entries when it grows.
  Shape& s = meshes_[key];
  s.name = name;
  s.inner = mr.inner;
  s.arc = mr.arc;
  // Built on the CPU at the finest level only for its bounds. The GL buffers wait until lod is
  // asked for a level.
  MeshData d = buildPrimitive(name, mr.inner, mr.arc);
  s.boundsMin = d.boundsMin;
  s.boundsMax = d.boundsMax;
  return s;
}

// What a shape's box covers seen from the sun: the box's three half axes in the light's view
// (x, y across the light, z towards it).
Renderer::Footprint Renderer::footprint(const Item& it, const Mat4& lightView) {
  const Shape& sh = *it.shape;
  const Vec3 half = (sh.boundsMax - sh.boundsMin) * 0.5f;
  return footprint(
      it.centre,
      {it.model.transformVector({half.x, 0, 0}), it.model.transformVector({0, half.y, 0}),
       it.model.transformVector({0, 0, half.z})},
      lightView);
}

// Each half axis adds its absolute x, y and z to the extents: x parts of 1, -0.5 and 0.2 give ex =
// 1.7, the half width of the box as the light sees it. The signed parts are kept in ax and ay for
// the exact test in overlaps.
Renderer::Footprint Renderer::footprint(const Vec3& centre, const std::array<Vec3, 3>& halfAxes,
                                        const Mat4& lightView) {
  const Vec3 c = lightView.transformPoint(centre);
  Footprint f;
  f.cx = c.x;
  f.cy = c.y;
  float depth = 0;
  for (int i = 0; i < 3; ++i) {
    Vec3 a = lightView.transformVector(halfAxes[i]);
    f.ax[i] = a.x;
    f.ay[i] = a.y;
    f.ex += std::fabs(a.x);
    f.ey += std::fabs(a.y);
    depth += std::fabs(a.z);
  }
  f.top = c.z + depth;
  f.bottom = c.z - depth;
  return f;
}

// A caster counts if its top is no lower than the receiver's bottom and the two overlap as seen
// from the sun. The cheap rectangle tests come before the exact one. `self` is left out of the
// search; null leaves out none, since c.item always points to an item.
bool Renderer::underACaster(const Footprint& f, const Item* self) const {
  for (const Caster& c : casters_)
    if (c.item != self && c.foot.top >= f.bottom &&
        std::fabs(c.foot.cx - f.cx) <= c.foot.ex + f.ex &&
        std::fabs(c.foot.cy - f.cy) <= c.foot.ey + f.ey && overlaps(c.foot, f))
      return true;
  return false;
}

// Two boxes seen along the light overlap unless an axis across one of their six projected
// edges separates them (each projection is the sum of three segments).
bool Renderer::overlaps(const Footprint& a, const Footprint& b) {
  for (int k = 0; k < 6; ++k) {
    const Footprint& e = k < 3 ? a : b;
    // A direction at right angles to the edge. It is not normalised: both sides of the test below
    // grow with its length, so the result is the same.
    const float nx = -e.ay[k % 3], ny = e.ax[k % 3];
    // An axis that points along the light projects to almost nothing and gives no direction to
    // test. The zero third axis of a flat cell ends here too.
    if (nx * nx + ny * ny < 1e-10f) continue;
    float ra = 0, rb = 0;
    for (int i = 0; i < 3; ++i) {
      ra += std::fabs(a.ax[i] * nx + a.ay[i] * ny);
      rb += std::fabs(b.ax[i] * nx + b.ay[i] * ny);
    }
    // With reaches ra = 1 and rb = 0.5, centres 2 apart leave a gap and centres 1.2 apart do not.
    // One axis with a gap is enough to prove that the boxes do not overlap.
    if (std::fabs((a.cx - b.cx) * nx + (a.cy - b.cy) * ny) > ra + rb) return false;
  }
  return true;
}

// Caches a subdivided box by its cell counts. The name "box" makes lod use a single level, and
// grid[0] > 0 makes it call buildGridBox. The bounds are those of the unit cube whatever the
// counts.
Renderer::Shape& Renderer::gridBox(int nx, int ny, int nz) {
  const std::string key =
      "grid box " + std::to_string(nx) + "x" + std::to_string(ny) + "x" + std::to_string(nz);
  auto it = meshes_.find(key);
  if (it != meshes_.end()) return it->second;
  Shape& s = meshes_[key];
  s.name = "box";
  s.grid[0] = nx;
  s.grid[1] = ny;
  s.grid[2] = nz;
  s.boundsMin = {-0.5f, -0.5f, -0.5f};
  s.boundsMax = {0.5f, 0.5f, 0.5f};
  return s;
}

// Returns the GL buffers of one level and builds them on first use. A non-zero vao marks a level
// as built.
const Renderer::Gpu& Renderer::lod(Shape& s, int detail) {
  if (!isCurved(s.name) && s.name != "plane") detail = kMeshDetails - 1;  // one for every level
  Gpu& g = s.lod[detail];
  if (g.vao) return g;
  MeshData d = s.grid[0] > 0 ? buildGridBox(s.grid[0], s.grid[1], s.grid[2])
                             : buildPrimitive(s.name, s.inner, s.arc, detail);
  // Meshes with cells keep a CPU copy of cells and indices, from which drawSplit picks its index
  // lists. That `cells` is not empty is also how drawCamera tells that a mesh is lit per vertex.
  if (!d.cells.empty()) {
    g.indices = d.indices;
    g.cells = d.cells;
  }
  glGenVertexArrays(1, &g.vao);
  glGenBuffers(1, &g.vbo);
  glGenBuffers(1, &g.ibo);
  glBindVertexArray(g.vao);
  glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(d.vertices.size() * sizeof(float)),
               d.vertices.data(), GL_STATIC_DRAW);
  // The index buffer's binding is recorded in the vertex array, so it has to happen while g.vao is
  // bound. Unbinding the array at the end keeps later bindings from changing it.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER,
               static_cast<GLsizeiptr>(d.indices.size() * sizeof(uint32_t)), d.indices.data(),
               GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                        reinterpret_cast<void*>(3 * sizeof(float)));
  glBindVertexArray(0);
  g.count = static_cast<GLsizei>(d.indices.size());
  return g;
}

Mat4 Renderer::viewProjection(const Camera& cam, float aspect, const Vec3& shakeOffset) {
  return cam.viewProjection(aspect, shakeOffset);
}

bool Renderer::render(Engine& engine, int fbW, int fbH, const RenderOptions& opt) {
  stats_ = RenderStats{};
  if (fbW <= 0 || fbH <= 0) return false;
  shakeClock_ += opt.realDt;

  std::vector<Camera*> cameras;
  std::vector<Item> items;
  std::vector<const ParticleSystem*> particles;
  // A pass of the canvas alone looks at no camera or object (and takes no shake).
  if (engine.hasScene() && opt.drawScene) {
    for (const auto& up : engine.scene().objects()) {
      GameObject* o = up.get();
      if (o->destroyPending() || !o->activeInHierarchy()) continue;
      for (const auto& c : o->components()) {
        if (!c->enabled()) continue;
        if (auto* cam = dynamic_cast<Camera*>(c.get())) {
          cameras.push_back(cam);
        } else if (auto* mr = dynamic_cast<const MeshRenderer*>(c.get())) {
          if (mr->color.a <= 0.001f) continue;
          Item it;
          it.mr = mr;
          it.shape = &shape(*mr);
          it.model = o->transform.localToWorld();
          const Shape& sh = *it.shape;
          Vec3 half = (sh.boundsMax - sh.boundsMin) * 0.5f;
          float ax = it.model.transformVector({half.x, 0, 0}).length(),
                ay = it.model.transformVector({0, half.y, 0}).length(),
                az = it.model.transformVector({0, 0, half.z}).length();
          it.centre = it.model.transformPoint((sh.boundsMin + sh.boundsMax) * 0.5f);
          if (sh.name == "box" && 2 * std::max({ax, ay, az}) >= kLongBox) {
            auto cells = [](float half) {
              return std::clamp(static_cast<int>(std::ceil(2 * half / kGridCell)), 1, 32);
            };
            it.grid = &gridBox(cells(ax), cells(ay), cells(az));
          }
          it.radius = ax + ay + az;
          it.extent = std::max({ax, ay, az});
          it.mirrored = det3(it.model) < 0;
          items.push_back(it);
        } else if (auto* ps = dynamic_cast<const ParticleSystem*>(c.get())) {
          if (!ps->particles().empty()) particles.push_back(ps);
        }
      }
    }
  }
  std::stable_sort(cameras.begin(), cameras.end(),
                   [](const Camera* a, const Camera* b) { return a->depth < b->depth; });

  if (opt.shake && opt.drawScene) {
    float extra = 0;
    if (auto* dev = engine.services().device) extra = dev->takeShake();
    for (Camera* c : cameras) {
      if (extra > 0) c->shake = std::max(c->shake, extra);
    }
  }

  std::vector<UiDrawItem> uiList;
  // The canvas counts in the signature even when another pass draws it.
  UiSystem* ui = opt.drawUi || opt.skipIfUnchanged ? engine.system<UiSystem>() : nullptr;
  if (ui) uiList = ui->drawList();
  if (!opt.drawUi) ui = nullptr;
  // The content watcher's load error goes over everything.
  if (const auto* w = engine.system<ContentWatcher>(); ui && w && !w->error().empty()) {
    std::vector<UiDrawItem> overlay = contentErrorOverlay(w->errorLines(), engine.screenSize());
    uiList.insert(uiList.end(), overlay.begin(), overlay.end());
  }
  if (opt.skipIfUnchanged) {
    uint64_t sig = signature(cameras, items, particles, uiList, fbW, fbH, opt);
    if (haveSignature_ && sig == signature_) return false;
    signature_ = sig;
    haveSignature_ = true;
  } else {
    haveSignature_ = false;
  }

  // What the casters were in the last frame drawn: a skipped frame changes nothing.
  if (opt.drawScene) {
    placedBefore_.swap(placedNow_);
    placedNow_.clear();
  }
  glBindFramebuffer(GL_FRAMEBUFFER, opt.framebuffer);
  glViewport(0, 0, fbW, fbH);
  if (!opt.drawScene) cameras.clear();
  if (opt.drawScene) {
    glClearColor(0.07f, 0.08f, 0.11f, 1);
    glClear(GL_COLOR_BUFFER_BIT);  // each camera clears the depth it draws with
  } else if (opt.clearTransparent) {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
  }

  for (Camera* cam : cameras) {
    Vec3 shake;
    if (opt.shake && cam->shake > 0) {
      Quat r = cam->transform().rotation();
      float a = 0.16f * std::clamp(cam->shake / 0.2f, 0.0f, 1.0f);
      double t = shakeClock_;
      shake = r.rotate({1, 0, 0}) * (a * static_cast<float>(std::sin(t * 71.0))) +
              r.rotate({0, 1, 0}) * (a * 0.8f * static_cast<float>(std::cos(t * 53.0 + 1.3)));
      cam->shake = std::max(0.0f, cam->shake - opt.realDt);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, opt.framebuffer);
    drawCamera(*cam, fbW, fbH, shake, items, particles);
    // The shadow pass rebinds; leave the target bound for the next camera and the UI.
    glBindFramebuffer(GL_FRAMEBUFFER, opt.framebuffer);
    glViewport(0, 0, fbW, fbH);
    ++stats_.cameras;
  }

  if (ui) {
    stats_.uiItems = static_cast<int>(uiList.size());
    glBindFramebuffer(GL_FRAMEBUFFER, opt.framebuffer);
    // A band: the whole canvas's viewport, shifted so that the band's rows land on the
    // framebuffer (GL counts rows from the bottom).
    const bool band = !opt.drawScene && opt.bandHeight > 0;
    glViewport(0, band ? -(fbH - opt.bandTop - opt.bandHeight) : 0, fbW, fbH);
    ui_->draw(uiList, engine.screenSize(), fbW, fbH);
    stats_.uiTop = ui_->drawnTop();
    stats_.uiBottom = ui_->drawnBottom();
  }
  glBindVertexArray(0);
  return true;
}

uint64_t Renderer::signature(const std::vector<Camera*>& cameras, const std::vector<Item>& items,
                             const std::vector<const ParticleSystem*>& particles,
                             const std::vector<UiDrawItem>& ui, int fbW, int fbH,
                             const RenderOptions& opt) const {
  Hasher h;
  h.add(fbW);
  h.add(fbH);
  h.add(opt.bandTop);
  h.add(opt.bandHeight);
  h.add(opt.framebuffer);
  h.add(shadowSize_);
  h.add(softShadows_);
  for (const Camera* c : cameras) {
    h.add(c->transform().localToWorld());
    h.add(c->fov);
    h.add(c->widthAspect);
    h.add(c->nearClip);
    h.add(c->farClip);
    h.add(c->background);
    h.add(c->skyTop);
    h.add(c->fogStart);
    h.add(c->fogEnd);
    h.add(c->depth);
    h.add(opt.shake ? c->shake : 0.0f);
  }
  for (const Item& it : items) {
    h.add(it.model);
    h.add(it.shape);
    h.add(it.mr->color);
    h.add(it.mr->unlit);
    h.add(it.mr->emission);
    h.add(it.mr->castShadows);
  }
  for (const ParticleSystem* ps : particles)
    for (const auto& p : ps->particles()) {
      h.add(p.pos);
      h.add(p.age);
      h.add(p.life);
      h.add(p.size);
      h.add(p.color);
    }
  for (const UiDrawItem& u : ui) {
    h.add(u.kind);
    h.add(u.rect);
    h.add(u.scale);
    h.add(u.pivotPx);
    h.add(u.color);
    h.add(u.text);
    h.add(u.rich);
    h.add(u.font);
    h.add(u.fontSizePx);
    h.add(u.align);
    h.add(u.outline);
    h.add(u.graphic);
    if (u.image) {
      h.add(u.image->shape);
      h.add(u.image->fillAmount);
      h.add(u.image->fillMethod);
      h.add(u.image->cornerRadius);
    }
  }
  return h.h;
}

// Draws one camera's view. The items are shared between cameras, and their viewDepth, mesh and
// shadowed fields hold for the current camera only, so they are set anew here before anything
// reads them.
void Renderer::drawCamera(const Camera& cam, int fbW, int fbH, const Vec3& shake,
                          std::vector<Item>& items,
                          const std::vector<const ParticleSystem*>& particles) {
  const float aspect = static_cast<float>(fbW) / static_cast<float>(fbH);
  const Transform& ct = cam.transform();
  Quat rot = ct.rotation();
  Vec3 eye = ct.position() + shake;
  Vec3 fwd = rot.rotate({0, 0, 1}), upv = rot.rotate({0, 1, 0});
  Mat4 viewProj = viewProjection(cam, aspect, shake);
  Mat4 view = Mat4::lookAt(eye, eye + fwd, upv);

  // frustum_ and eye_ stay set for the rest of this camera, because drawSplit culls single cells
  // with them.
  frustumPlanes(viewProj, frustum_);
  eye_ = eye;
  std::vector<Item*> opaque, transparent;
  // Pixels per metre at unit distance: a round shape's level of detail follows its size on
  // screen, taken at its nearest point.
  const float pxPerMetre =
      static_cast<float>(fbH) / (2 * std::tan(cam.verticalFov(aspect) * kDeg2Rad * 0.5f));
  // At 1080 rows and a vertical field of 90 degrees pxPerMetre is 540, so a sphere with extent 0.5
  // whose nearest point is 10 metres away gets the level for a radius of 27 pixels.
  for (Item& it : items) {
    if (!sphereVisible(frustum_, it.centre, it.radius)) continue;
    // The view looks down -z, so the sign is turned to make the depth grow away from the eye.
    it.viewDepth = -view.transformPoint(it.centre).z;
    float near = std::max(it.viewDepth - it.extent, cam.nearClip);
    if (it.grid)
      it.mesh = &lod(*it.grid, 0);
    else if (it.shape->name == "plane")  // the finer grid pays only for what shadows split off
      it.mesh = &lod(*it.shape, shadowSize_ > 0 ? kMeshDetails - 1 : 0);
    else
      it.mesh = &lod(*it.shape, meshDetailFor(it.extent * pxPerMetre / std::max(near, 0.01f)));
    (it.mr->color.a < 0.999f ? transparent : opaque).push_back(&it);
  }
  stats_.objects += static_cast<int>(opaque.size() + transparent.size());

  // Gets the whole item list and not just the visible part, since a caster outside the view can
  // throw its shadow into it. It runs before the uniforms are set because it computes the light
  // matrix and texel size they carry.
  shadowPass(items, cam, eye, fwd, aspect);  // rebinds the target when it is done
  glViewport(0, 0, fbW, fbH);

  // glClear leaves the depth buffer alone while depth writes are off, so the mask goes on first.
  glDepthMask(GL_TRUE);
  glClear(GL_DEPTH_BUFFER_BIT);

  // The horizon is both the sky's lowest colour and the fog: distant things melt into it.
  Color sky = cam.skyTop, horizon = cam.background;
  Color skyAmb = mix(sky, Color{1, 1, 1, 1}, 0.35f);
  Color groundAmb = mix(horizon, Color{0.35f, 0.3f, 0.28f, 1}, 0.6f);
  const Vec2 fog = fogTerms(cam);
  // What is the same for the whole view is set once per program here; drawItem adds only the
  // values of its object. The shadow map sits on texture unit 0, bound just below.
  for (Program* p : {&shadowed(false), &litPlain_, &shadowed(true), &vertexPlain_, &unlit_}) {
    p->use();
    p->set("uViewProj", viewProj);
    p->set("uSunDir", sunDirection());
    p->set("uSunColor", Vec3{0.82f, 0.78f, 0.7f});
    p->set("uSkyAmb", rgb(skyAmb) * 0.5f);
    p->set("uGroundAmb", rgb(groundAmb) * 0.42f);
    p->set("uEye", eye);
    p->set("uFogColor", rgb(horizon));
    p->set("uFog", fog);
    p->set("uLightVP", lightViewProj_);
    p->set("uShadowTexel", shadowTexel_);
    p->set("uShadowMap", 0);
  }
  // Starts empty, so the first item makes its program current whatever the loop above left in use.
  Program* current = nullptr;
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, shadowTex_);

  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glDisable(GL_BLEND);

  auto drawItem = [&](const Item& it) {
    const bool perVertex = !it.mesh->cells.empty();
    Program& p = it.mr->unlit  ? unlit_
                 : it.shadowed ? shadowed(perVertex)
                 : perVertex   ? vertexPlain_
                               : litPlain_;
    if (&p != current) {
      p.use();
      current = &p;
    }
    float nm[9];
    normalMatrix(it.model, nm);
    p.set("uModel", it.model);
    p.setMat3("uNormalMat", nm);
    p.set("uColor", it.mr->color);
    p.set("uEmission", it.mr->emission);
    glFrontFace(it.mirrored ? GL_CW : GL_CCW);
    if (perVertex) {
      // drawSplit returns the program it left in use, which `current` must follow or the next item
      // would set its uniforms on the wrong one. Null means that the mesh has no cells and is
      // drawn whole below.
      if (Program* now = drawSplit(it, p, vertexPlain_, it.shadowed)) {
        current = now;
        return;
      }
    }
    glBindVertexArray(it.mesh->vao);
    glDrawElements(GL_TRIANGLES, it.mesh->count, GL_UNSIGNED_INT, nullptr);
    ++stats_.drawCalls;
    stats_.triangles += it.mesh->count / 3;
  };
  // Nearest first, so the depth test can reject hidden pixels before they are shaded.
  std::sort(opaque.begin(), opaque.end(),
            [](const Item* a, const Item* b) { return a->viewDepth < b->viewDepth; });
  for (const Item* it : opaque) drawItem(*it);
  // After the opaque things, so only the pixels they left are shaded.
  float skyAbove = -1;
  // Only opaque planes hide the sky; it has to be drawn behind transparent ones. The highest cover
  // among them is the one used.
  for (const Item* it : opaque)
    if (it->mr->mesh == "plane")
      skyAbove = std::max(skyAbove, floorCoversBelow(viewProj, it->model));
  drawSky(cam, viewProj, eye, aspect, skyAbove, fbH);

  if (!transparent.empty()) {
    current = nullptr;  // the sky's program is in use
    // drawSky turned culling off.
    glEnable(GL_CULL_FACE);
    std::sort(transparent.begin(), transparent.end(),
              [](const Item* a, const Item* b) { return a->viewDepth > b->viewDepth; });
    glEnable(GL_BLEND);
    // Alpha is blended with a factor of one, so an opaque target stays opaque: alpha 0.5 over 1
    // gives 0.5 + 0.5 = 1, where the colour's factor would give 0.75.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // Transparent things are still tested against the opaque ones but write no depth, so they do
    // not cut holes into each other.
    glDepthMask(GL_FALSE);
    for (const Item* it : transparent) drawItem(*it);
    glDepthMask(GL_TRUE);
  }
  // The last item may have been mirrored and left clockwise fronts behind.
  glFrontFace(GL_CCW);

  if (!particles.empty()) {
    Vec3 right = rot.rotate({-1, 0, 0});  // screen right for a camera looking down +z
    drawParticles(particles, viewProj, right, upv, cam, eye);
  }
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
}

// Draws the visible cells of a mesh in up to two calls, shadowed ones first. shadowedProgram must
// be in use with the object's uniforms set. With `split` false no cell is tested against the
// casters and everything goes to plainProgram. Returns the program left in use, or null for a mesh
// without cells.
Program* Renderer::drawSplit(const Item& it, Program& shadowedProgram, Program& plainProgram,
                             bool split) {
  // The cells (two triangles each, in order in the index list) that lie under no caster take
  // the program without shadows.
  Gpu& g = const_cast<Gpu&>(*it.mesh);
  if (g.cells.empty()) return nullptr;
  // A second vertex array over the same vertices with an index buffer of its own, so that
  // rewriting the indices leaves the full list in g.vao untouched.
  if (!g.splitVao) {
    glGenVertexArrays(1, &g.splitVao);
    glGenBuffers(1, &g.splitIbo);
    glBindVertexArray(g.splitVao);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                          reinterpret_cast<void*>(3 * sizeof(float)));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.splitIbo);
  }
  splitOrder_.clear();
  splitRest_.clear();
  size_t shadowedCells = 0;
  float nm[9];
  normalMatrix(it.model, nm);
  for (size_t k = 0; k < g.cells.size(); ++k) {
    const MeshData::Cell& cell = g.cells[k];
    // A cell is flat, so its third half axis is zero; overlaps passes over it.
    const std::array<Vec3, 3> half = {it.model.transformVector(cell.u),
                                      it.model.transformVector(cell.v), Vec3{}};
    const Vec3 centre = it.model.transformPoint(cell.centre);
    const Vec3& n = cell.normal;
    // The normal matrix is stored column by column: nm[0], nm[3] and nm[6] make up its first row.
    const Vec3 facing{nm[0] * n.x + nm[3] * n.y + nm[6] * n.z,
                      nm[1] * n.x + nm[4] * n.y + nm[7] * n.z,
                      nm[2] * n.x + nm[5] * n.y + nm[8] * n.z};
    const Vec3 toEye = eye_ - centre;
    // Flat: the eye sees all of the cell's front or none of it (a margin for the edge-on case).
    if (facing.dot(toEye) < -1e-3f * facing.length() * toEye.length()) continue;
    // The lengths of the two half axes together reach past the cell's corners, so the sphere holds
    // all of it.
    if (!sphereVisible(frustum_, centre, half[0].length() + half[1].length())) continue;
    const uint32_t* tri = &g.indices[k * 6];
    if (split && underACaster(footprint(centre, half, lightView_), nullptr)) {
      splitOrder_.insert(splitOrder_.end(), tri, tri + 6);
      ++shadowedCells;
    } else {
      splitRest_.insert(splitRest_.end(), tri, tri + 6);
    }
  }
  // One index list serves both draws: the shadowed cells, then the rest.
  splitOrder_.insert(splitOrder_.end(), splitRest_.begin(), splitRest_.end());
  glBindVertexArray(g.splitVao);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(splitOrder_.size() * 4),
               splitOrder_.data(), GL_STREAM_DRAW);
  // With 10 shadowed cells among 100 visible ones, first is 60 and rest 540, and the second draw
  // starts 240 bytes into the index buffer.
  const GLsizei first = static_cast<GLsizei>(shadowedCells * 6);
  const GLsizei rest = static_cast<GLsizei>(splitOrder_.size()) - first;
  if (first > 0) {
    glDrawElements(GL_TRIANGLES, first, GL_UNSIGNED_INT, nullptr);
    ++stats_.drawCalls;
  }
  if (rest > 0) {
    plainProgram.use();
    // drawItem set these on the program it chose, and uniforms belong to a program, so they are
    // set again for this one.
    plainProgram.set("uModel", it.model);
    float nm[9];
    normalMatrix(it.model, nm);
    plainProgram.setMat3("uNormalMat", nm);
    plainProgram.set("uColor", it.mr->color);
    plainProgram.set("uEmission", it.mr->emission);
    glDrawElements(GL_TRIANGLES, rest, GL_UNSIGNED_INT,
                   reinterpret_cast<void*>(static_cast<uintptr_t>(first) * 4));
    ++stats_.drawCalls;
  }
  stats_.triangles += static_cast<long>(splitOrder_.size() / 3);
  // If nothing was left for the plain program, or no cell was visible at all, the caller's program
  // is still the one in use.
  return rest > 0 ? &plainProgram : &shadowedProgram;
}

void Renderer::drawSky(const Camera& cam, const Mat4& viewProj, const Vec3& eye, float aspect,
                       float above, int fbH) {
  // Only the rows above what the floor covers across (a little into it, for its edge pixels).
  const int fromRow =
      std::max(0, static_cast<int>((above + 1) * 0.5f * static_cast<float>(fbH)) - 2);
  if (fromRow >= fbH) return;
  // At the far plane: it passes the depth test only where nothing was drawn.
  glEnable(GL_DEPTH_TEST);
  // The sky's triangle has depth exactly 1, the value the buffer was cleared to, so a strict
  // less-than test would reject it everywhere.
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_FALSE);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  // The sun's glow fades below half a step of 8-bit colour 46 degrees from the sun: further
  // than that outside the view, the sky leaves it out.
  const float tanHalf = std::tan(std::clamp(cam.fov, 1.0f, 179.0f) * kDeg2Rad * 0.5f);
  // The angle from the view's axis to its corner. A field of 60 degrees at 16:9 gives about 50, so
  // the sun is left out once the camera looks more than about 96 degrees away from it.
  const float viewRadius = std::atan(tanHalf * std::sqrt(1 + aspect * aspect));
  const Vec3 fwd = cam.transform().rotation().rotate({0, 0, 1});
  // Rounding can push the dot product just past 1, for which acos gives no number; the clamp
  // prevents that.
  const float fromSun = std::acos(std::clamp(fwd.normalized().dot(sunDirection()), -1.0f, 1.0f));
  Program& sky = fromSun > viewRadius + 46 * kDeg2Rad ? skyNoSun_ : sky_;
  sky.use();
  sky.set("uInvViewProj", viewProj.inverse());
  sky.set("uEye", eye);
  sky.set("uHorizon", rgb(cam.background));
  sky.set("uTop", rgb(cam.skyTop));
  sky.set("uSunDir", sunDirection());
  glBindVertexArray(emptyVao_);
  if (fromRow > 0) {
    // fromRow counts from the bottom of the viewport, so the scissor box is measured from the
    // viewport's own origin. For `above` = 0 and 1080 rows it starts at row 538.
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    glEnable(GL_SCISSOR_TEST);
    glScissor(vp[0], vp[1] + fromRow, vp[2], vp[3] - fromRow);
  }
  // One triangle with corners (-1, -1), (3, -1) and (-1, 3), which covers the whole screen.
  glDrawArrays(GL_TRIANGLES, 0, 3);
  // A scissor left on would also limit the clears and draws that follow.
  glDisable(GL_SCISSOR_TEST);
  glDepthMask(GL_TRUE);
  ++stats_.drawCalls;
}

// Draws the depth map seen from the sun and marks which items need it. It sets lightViewProj_,
// shadowTexel_, lightView_ and the casters' footprints for the later draws. On an early return the
// items stay unshadowed, so drawing uses the programs that never read the map.
void Renderer::shadowPass(std::vector<Item>& items, const Camera& cam, const Vec3& eye,
                          const Vec3& fwd, float aspect) {
  shadowsReady_ = false;
  for (Item& it : items) it.shadowed = false;
  if (shadowSize_ <= 0) return;
  GLint target = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target);
  if (!shadowFbo_ && !makeDepthTarget(shadowFbo_, shadowTex_)) {
    dropShadowTargets();
    // Keeps later frames from trying again; a call of setShadowMapSize with another size does.
    shadowSize_ = 0;  // no shadows on this driver
    return;
  }

  // A light-space box around the nearer part of the view, snapped to whole texels so the
  // shadow edges do not crawl as the camera moves.
  float n = std::max(cam.nearClip, 0.01f);
  // How deep shadows reach into the view: a far clip of 500 and a fog end of 60 give 60. Past the
  // fog's end only the horizon colour is left to see.
  float far = std::min({cam.farClip, std::max(cam.fogEnd, 20.0f), 110.0f});
  float th = std::tan(cam.verticalFov(aspect) * kDeg2Rad * 0.5f);
  float mid = (n + far) * 0.5f;
  // Bounding sphere of the slice: centre on the axis, radius to the far corners.
  float farH = far * th, farW = farH * aspect;
  Vec3 centre = eye + fwd * mid;
  float radius = std::sqrt((far - mid) * (far - mid) + farH * farH + farW * farW);
  // Whole metres keep the box from changing size with tiny differences in its inputs. A field of
  // 60 degrees at 16:9 from 0.1 to 60 metres gives 76.7, rounded up to 77.
  radius = std::ceil(radius);
  Vec3 sun = sunDirection();
  Mat4 lv = Mat4::lookAt(centre + sun * (radius + 60), centre, {0, 1, 0});

  // Fitted to what casts a shadow inside the slice: a shadow falls along the light, so in the
  // light's view it covers the same x and y as its caster. Things beyond the slice's far end
  // throw their shadows further away still, out of sight.
  casters_.clear();
  // Starts inside out, so the first caster sets both ends of each range.
  float x0 = radius, x1 = -radius, y0 = radius, y1 = -radius;
  for (const Item& it : items) {
    if (!it.mr->castShadows || it.mr->unlit || it.mr->color.a < 0.5f || it.mr->mesh == "plane")
      continue;
    const float r = it.radius;
    const Vec3& wc = it.centre;
    if ((wc - centre).length() > radius + r || (wc - eye).dot(fwd) - r > far) continue;
    Vec3 l = lv.transformPoint(wc);
    x0 = std::min(x0, l.x - r);
    x1 = std::max(x1, l.x + r);
    y0 = std::min(y0, l.y - r);
    y1 = std::max(y1, l.y + r);
    // Holds a pointer into `items`, which must not be resized while casters_ is in use. The mesh
    // and the footprint are filled in further down.
    casters_.push_back({&it, nullptr, {}});
  }
  // Whole steps of a few metres keep the texel size steady while things move.
  const float step = 4;
  // A range of -7.3 to 5.1 becomes -8 to 8, and never reaches past the sphere.
  x0 = std::max(-radius, std::floor(x0 / step) * step);
  x1 = std::min(radius, std::ceil(x1 / step) * step);
  y0 = std::max(-radius, std::floor(y0 / step) * step);
  y1 = std::min(radius, std::ceil(y1 / step) * step);
  if (casters_.empty() || x1 <= x0 || y1 <= y0) {
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(target));
    return;
  }

  // With a radius of 77 the light stands 137 metres from the centre, so the slice lies at depths
  // 60 to 214 within a box from 0.5 to 274. The room in front takes in casters that stand between
  // the slice and the sun.
  Mat4 lp = Mat4::ortho(x0, x1, y0, y1, 0.5f, 2 * radius + 120);
  Mat4 vp = lp * lv;
  // Snaps the map by moving the world's origin onto a whole texel. With 2048 texels, 0.30005 is
  // 307.25 texels from the middle and moves to 307. The projection is parallel, so everything else
  // shifts by the same amount.
  Vec3 o = vp.transformPoint({0, 0, 0});
  float half = static_cast<float>(shadowSize_) * 0.5f;
  vp =
      translation(std::round(o.x * half) / half - o.x, std::round(o.y * half) / half - o.y, 0) * vp;
  lightViewProj_ = vp;

  // The wider side decides. 2048 texels over 64 metres are 32 per metre, so a caster with extent
  // 0.5 gets the level for a radius of 8 (0.5 * 32 * 0.5).
  const float texelsPerMetre = static_cast<float>(shadowSize_) / std::max(x1 - x0, y1 - y0);
  std::vector<Placed> still;
  std::vector<const Caster*> moving;
  for (Caster& c : casters_) {
    // Sized in shadow texels, with twice the on-screen tolerance: the soft filter spreads a
    // shadow's outline over more than two texels anyway.
    c.mesh = &lod(*c.item->shape, meshDetailFor(c.item->extent * texelsPerMetre * 0.5f));
    // Pushed before the test, which takes the caster's index from the end of placedNow_.
    placedNow_.push_back({c.item->mr, {c.mesh, c.item->model}});
    if (stillSinceLastFrame(c.item->mr, placedNow_.back().second))
      still.push_back(placedNow_.back().second);
    else
      moving.push_back(&c);
  }
  // Casters that did not move go into a depth layer of their own that is reused between frames. A
  // failed attempt to make it is remembered, so it is not repeated every frame.
  if (!still.empty() && !layerFbo_ && !layerUnavailable_)
    layerUnavailable_ = !makeDepthTarget(layerFbo_, layerTex_);
  const bool layered = !still.empty() && layerFbo_;
  // Without a layer everything is drawn straight into the shadow map, the still casters too.
  if (!layered) {
    moving.clear();
    for (const Caster& c : casters_) moving.push_back(&c);
  }

  glViewport(0, 0, shadowSize_, shadowSize_);
  glDepthMask(GL_TRUE);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  // With culling off the winding does not matter, so mirrored items need no special case in this
  // pass.
  glDisable(GL_CULL_FACE);
  glEnable(GL_POLYGON_OFFSET_FILL);
  // Pushes the stored depths away from the sun, so that a lit surface does not fall behind its own
  // entry in the map and shade itself.
  glPolygonOffset(1.5f, 3.0f);
  depth_.use();
  depth_.set("uLightVP", vp);
  // Cleared whole; a border of two texels stays empty, so look-ups past the edge are lit.
  auto begin = [&](GLuint fbo) {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    // glClear obeys the scissor box, so it has to be off while the border is cleared.
    glDisable(GL_SCISSOR_TEST);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(2, 2, shadowSize_ - 4, shadowSize_ - 4);
  };
  auto draw = [&](const Gpu& mesh, const Mat4& model) {
    depth_.set("uModel", model);
    glBindVertexArray(mesh.vao);
    glDrawElements(GL_TRIANGLES, mesh.count, GL_UNSIGNED_INT, nullptr);
    ++stats_.drawCalls;
    stats_.triangles += mesh.count / 3;
  };
  if (layered) {
    // The layer holds only for the same light matrix and the same casters, meshes and order.
    // Otherwise it is drawn again from `still`, which is then moved into the key and not used
    // afterwards.
    if (!layerReady_ || std::memcmp(layerViewProj_.m, vp.m, sizeof vp.m) != 0 ||
        layerKey_ != still) {
      begin(layerFbo_);
      for (const Placed& p : still) draw(*p.mesh, p.model);
      layerKey_ = std::move(still);
      layerViewProj_ = vp;
      layerReady_ = true;
    }
    // A blit obeys the scissor as well; with it off, the empty border is copied along with the
    // rest.
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, layerFbo_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, shadowFbo_);
    glBlitFramebuffer(0, 0, shadowSize_, shadowSize_, 0, 0, shadowSize_, shadowSize_,
                      GL_DEPTH_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
    glEnable(GL_SCISSOR_TEST);
    glScissor(2, 2, shadowSize_ - 4, shadowSize_ - 4);
  } else {
    begin(shadowFbo_);
  }
  // The depth test merges the moving casters with the copied layer: the surface nearest to the sun
  // stays in the map.
  for (const Caster* c : moving) draw(*c->mesh, c->item->model);
  glDisable(GL_SCISSOR_TEST);
  // Left on, it would shift the depths of the visible scene as well.
  glDisable(GL_POLYGON_OFFSET_FILL);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(target));
  shadowsReady_ = true;
  // The second part is the size of a texel in metres: 64 metres over 2048 texels are 0.031, so the
  // lit vertex shader shifts its look-up by 1.5 times that, 0.047.
  shadowTexel_ = {1.0f / static_cast<float>(shadowSize_),
                  std::max(x1 - x0, y1 - y0) / static_cast<float>(shadowSize_)};

  // Only what lies under a caster, seen from the sun, reads the shadow map; the rest takes the
  // program without it. A round or boxy shape never shades itself where the sun reaches it.
  for (Caster& c : casters_) c.foot = footprint(*c.item, lv);
  // Runs after the footprints of all casters are filled in, since underACaster reads them.
  for (Item& it : items) {
    if (it.mr->unlit) continue;
    // A torus or a ring can throw a shadow onto itself through its hole, so its own entry counts
    // among the casters.
    const bool hollow = it.mr->mesh == "torus" || it.mr->mesh == "ring";
    it.shadowed = underACaster(footprint(it, lv), hollow ? nullptr : &it);
  }
  // drawSplit measures its cells in this same view, so that they can be compared with the stored
  // footprints.
  lightView_ = lv;
}

// Builds a camera-facing quad per living particle on the CPU and draws them in a single call.
// right and up span the quads' plane.
void Renderer::drawParticles(const std::vector<const ParticleSystem*>& systems,
                             const Mat4& viewProj, const Vec3& right, const Vec3& up,
                             const Camera& cam, const Vec3& eye) {
  particleVerts_.clear();
  static const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
  for (const ParticleSystem* ps : systems)
    for (const auto& p : ps->particles()) {
      // A particle without a lifetime counts as finished: life is 1, alpha becomes 0 and it is
      // passed over.
      float life = p.life > 0 ? p.age / p.life : 1;
      // Full alpha for the first 55 % of the life, then a straight fade to nothing: at 0.775 half
      // is left.
      float alpha = p.color.a * (1 - std::clamp((life - 0.55f) / 0.45f, 0.0f, 1.0f));
      if (alpha <= 0.01f) continue;
      // Shrinks steadily to 65 % of the size at the end of the life.
      float size = p.size * (1 - 0.35f * std::clamp(life, 0.0f, 1.0f));
      for (const auto& c : corners) {
        const float v[10] = {p.pos.x, p.pos.y,   p.pos.z,   c[0],      c[1],
                             size,    p.color.r, p.color.g, p.color.b, alpha};
        particleVerts_.insert(particleVerts_.end(), v, v + 10);
      }
      ++stats_.particles;
    }
  if (particleVerts_.empty()) return;
  particle_.use();
  particle_.set("uViewProj", viewProj);
  particle_.set("uRight", right);
  particle_.set("uUp", up);
  particle_.set("uEye", eye);
  particle_.set("uFogColor", rgb(cam.background));
  particle_.set("uFog", fogTerms(cam));
  glBindVertexArray(particleVao_);
  glBindBuffer(GL_ARRAY_BUFFER, particleVbo_);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(particleVerts_.size() * sizeof(float)),
               particleVerts_.data(), GL_STREAM_DRAW);
  glEnable(GL_DEPTH_TEST);
  // Opaque things still hide particles, but no depth is written, so the soft rim of one does not
  // blot out another behind it.
  glDepthMask(GL_FALSE);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(particleVerts_.size() / 10));
  // Turned on again for the depth clears and draws that follow.
  glDepthMask(GL_TRUE);
  ++stats_.drawCalls;
}

}  // namespace salvo::gl
