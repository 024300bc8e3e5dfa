// Draws the open scene and its canvas with OpenGL 3.3 core / GLES 3.
//
// Cameras: every enabled Camera on an active object draws, in `depth` order (the last on top;
// each one paints its own sky, so a later camera replaces an earlier one). A camera looks
// along its object's local +z axis with local +y up. The world is right-handed, so a camera
// looking down +z has world +x on the left of the screen; the level camera sits behind the
// cannon (lower z) and looks down the range.
//
// Lighting: one directional sun with a shadow map, hemisphere ambient from the camera's sky
// colours, linear fog to the horizon colour. Transparent materials (alpha < 1) draw after the
// opaque ones, far to near. Particles are soft camera-facing discs.
//
// The canvas is laid out in the engine's screen size (window points); the renderer scales it
// to the framebuffer, so high-DPI drawables stay sharp.
#pragma once

#include "platform/render/gl/gl_api.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/render/gl/gl_util.h"
#include "platform/render/gl/meshes.h"
#include "platform/render/quality.h"
#include "platform/render/render.h"

namespace salvo {
struct UiDrawItem;
}

namespace salvo::gl {

class UiPainter;

// A plane of a view's frustum (inside: a x + b y + c z + d >= 0).
struct Plane {
  float a, b, c, d;
};

struct RenderOptions {
  float realDt = 0;        // real seconds since the last frame (camera shake runs down)
  bool shake = true;       // apply Camera::shake and the device's vibration shake
  GLuint framebuffer = 0;  // target; 0 = the window
  bool drawUi = true;
  // Draw nothing when the frame would show exactly what the last drawn one showed (the same
  // cameras, objects, particles and canvas at the same size); render() then returns false.
  bool skipIfUnchanged = false;
  // Off: only the canvas, over what the framebuffer holds (a scene drawn at a lower
  // resolution and scaled up).
  bool drawScene = true;
  // With drawScene off: clear the framebuffer to transparent first (a canvas of its own,
  // composited over the scene's by someone else). The canvas's blending leaves premultiplied
  // colour over a transparent start.
  bool clearTransparent = false;
  // With drawScene off, a band of the canvas: the framebuffer holds only the rows [bandTop,
  // bandTop + bandHeight) (y down) of an fbW x fbH canvas, and the items are placed as on the
  // whole. 0: the framebuffer is the whole canvas.
  int bandTop = 0, bandHeight = 0;
};

struct RenderStats {
  int cameras = 0;
  int drawCalls = 0;
  long triangles = 0;  // scene and shadow passes
  int objects = 0;
  int particles = 0;
  int uiItems = 0;
  // The canvas rows (y down, of the whole canvas) the UI touched: [uiTop, uiBottom).
  float uiTop = 0, uiBottom = 0;
};

class Renderer {
 public:
  // Needs a current GL context; `es` when it is a GLES 3 context. Throws std::runtime_error
  // when a shader will not build.
  Renderer(const std::string& contentDir, bool es);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // One frame of the engine's open scene into a framebuffer of fbW x fbH pixels. False when
  // nothing was drawn (options.skipIfUnchanged and nothing changed).
  bool render(Engine& engine, int fbW, int fbH, const RenderOptions& options = {});
  // The next render() draws even if nothing seems to have changed (a picture the renderer
  // cannot see, such as a texture updated in place, is new).
  void invalidate() { haveSignature_ = false; }
  const RenderStats& stats() const { return stats_; }
  // Rasterised text pieces held for reuse.
  size_t cachedTextTextures() const;

  // Shadow map edge in texels; 0 turns shadows off.
  void setShadowMapSize(int texels);
  // Shadows of a quality step (its resolution scale is the caller's: see drawFrame).
  void setQuality(const QualityStep& q);

  // World to clip space of a camera for a framebuffer aspect (tests project points with it).
  static Mat4 viewProjection(const Camera& cam, float aspect, const Vec3& shakeOffset = {});

 private:
  struct Gpu {
    GLuint vao = 0, vbo = 0, ibo = 0;
    GLsizei count = 0;
    // Meshes of flat cells (the plane, grid boxes) are lit per vertex and can be drawn in two
    // parts: the cells that may lie in a shadow and the rest (drawSplit).
    std::vector<uint32_t> indices;
    std::vector<MeshData::Cell> cells;
    GLuint splitVao = 0, splitIbo = 0;
  };
  // A primitive's levels of detail, built when first drawn.
  struct Shape {
    std::string name;
    float inner = 0, arc = 360;
    int grid[3] = {0, 0, 0};  // a grid box of these cells along x, y, z
    Gpu lod[kMeshDetails];
    Vec3 boundsMin, boundsMax;
  };
  struct Item {
    const MeshRenderer* mr = nullptr;
    Shape* shape = nullptr;
    Shape* grid = nullptr;  // a long box: the scene pass draws this grid box of it instead
    Mat4 model;
    Vec3 centre;                // of the bounds, world space
    float radius = 0;           // a sphere around the bounds
    float extent = 0;           // the longest half axis: how round shapes are sized on screen
    const Gpu* mesh = nullptr;  // the one this camera draws
    float viewDepth = 0;
    bool mirrored = false;
    bool shadowed = false;  // something may cast a shadow on it (shadowPass decides)
  };
  struct Footprint {
    float cx = 0, cy = 0;  // centre across the light
    float ax[3] = {}, ay[3] = {};
    float ex = 0, ey = 0;       // half size of the box around it across the light
    float top = 0, bottom = 0;  // nearest and furthest from the sun
  };
  struct Caster {
    const Item* item;
    const Gpu* mesh;
    Footprint foot;
  };
  // A mesh where it stands: what a caster adds to the shadow map.
  struct Placed {
    const Gpu* mesh;
    Mat4 model;
    bool operator==(const Placed& o) const;
  };
  static Footprint footprint(const Item& it, const Mat4& lightView);
  static Footprint footprint(const Vec3& centre, const std::array<Vec3, 3>& halfAxes,
                             const Mat4& lightView);
  // Something of this frame's shadow casters (other than `self`) may shade it.
  bool underACaster(const Footprint& f, const Item* self) const;
  // A mesh of cells drawn in two parts: the cells under a caster with `shadowedProgram` (in use,
  // its uniforms set), the rest with `plainProgram` (all of them when not `split`); returns the
  // program in use after, nullptr when the mesh has no cells. Cells out of the view or facing
  // away from the eye are left out: they would draw nothing.
  Program* drawSplit(const Item& it, Program& shadowedProgram, Program& plainProgram, bool split);
  Plane frustum_[6] = {};  // of the camera being drawn
  Vec3 eye_;
  // Long boxes are drawn as a grid box with cells of about this many metres.
  static constexpr float kGridCell = 2.5f, kLongBox = 16;
  Shape& gridBox(int nx, int ny, int nz);
  static bool overlaps(const Footprint& a, const Footprint& b);

  Shape& shape(const MeshRenderer& mr);
  const Gpu& lod(Shape& s, int detail);
  uint64_t signature(const std::vector<Camera*>& cameras, const std::vector<Item>& items,
                     const std::vector<const ParticleSystem*>& particles,
                     const std::vector<UiDrawItem>& ui, int fbW, int fbH,
                     const RenderOptions& opt) const;
  void drawCamera(const Camera& cam, int fbW, int fbH, const Vec3& shake, std::vector<Item>& items,
                  const std::vector<const ParticleSystem*>& particles);
  // `above`: the sky is drawn only above that height (normalised device y) of the fbH rows.
  void drawSky(const Camera& cam, const Mat4& viewProj, const Vec3& eye, float aspect, float above,
               int fbH);
  void shadowPass(std::vector<Item>& items, const Camera& cam, const Vec3& eye, const Vec3& fwd,
                  float aspect);
  // A depth texture with its framebuffer, `shadowSize_` texels square; false when the driver
  // cannot draw into it.
  bool makeDepthTarget(GLuint& fbo, GLuint& tex);
  void dropShadowTargets();
  // Did not move since the last frame (same mesh, same placement).
  bool stillSinceLastFrame(const MeshRenderer* mr, const Placed& now) const;
  void drawParticles(const std::vector<const ParticleSystem*>& systems, const Mat4& viewProj,
                     const Vec3& right, const Vec3& up, const Camera& cam, const Vec3& eye);

  // The lit program that reads the shadow map.
  Program& shadowed(bool perVertex) {
    if (perVertex) return softShadows_ ? vertexSoft_ : vertexHard_;
    return softShadows_ ? litSoft_ : litHard_;
  }

  [[maybe_unused]] bool es_;
  Program litSoft_, litHard_, litPlain_, vertexSoft_, vertexHard_, vertexPlain_, unlit_;
  Program sky_, skyNoSun_, depth_, particle_;
  bool softShadows_ = true;
  std::map<std::string, Shape> meshes_;
  GLuint emptyVao_ = 0;
  GLuint shadowFbo_ = 0, shadowTex_ = 0;
  int shadowSize_ = 1024;
  std::vector<Caster> casters_;
  // Casters that did not move since the last frame are drawn into a layer of their own, kept
  // while the light's fit and those casters stay the same; each frame starts from a copy of it
  // and adds only what moves. The depth test keeps the nearest depth whatever the order, so
  // the map is the one drawing everything would give.
  std::vector<std::pair<const MeshRenderer*, Placed>> placedBefore_, placedNow_;  // by caster
  std::vector<Placed> layerKey_;  // what the static layer holds
  Mat4 layerViewProj_;
  GLuint layerFbo_ = 0, layerTex_ = 0;
  bool layerReady_ = false;
  bool layerUnavailable_ = false;  // the driver would not make it: everything is drawn each frame
  Mat4 lightViewProj_;
  Mat4 lightView_;
  std::vector<uint32_t> splitOrder_, splitRest_;
  Vec2 shadowTexel_;  // x: a texel in uv, y: a texel in metres
  bool shadowsReady_ = false;
  GLuint particleVao_ = 0, particleVbo_ = 0;
  std::vector<float> particleVerts_;
  std::unique_ptr<UiPainter> ui_;
  RenderStats stats_;
  double shakeClock_ = 0;
  uint64_t signature_ = 0;  // of the last frame drawn
  bool haveSignature_ = false;
};

// The sun: direction towards it, world space.
Vec3 sunDirection();

}  // namespace salvo::gl
