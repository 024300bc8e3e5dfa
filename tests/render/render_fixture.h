// Offscreen frames of small scenes, and ways to look at their pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/render/gl/renderer.h"
#include "platform/render/gl/window.h"
#include "platform/render/render.h"
#include "platform/ui/ui.h"

namespace salvo {

struct Frame {
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;

  Color at(int x, int y) const {
    size_t i = (static_cast<size_t>(y) * w + x) * 4;
    return {rgba[i] / 255.0f, rgba[i + 1] / 255.0f, rgba[i + 2] / 255.0f, 1};
  }
  // Pixels inside [x0, x1) x [y0, y1) that pass a test.
  template <class Pred>
  int count(int x0, int y0, int x1, int y1, Pred p) const {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(w, x1); ++x)
        if (p(at(x, y))) ++n;
    return n;
  }
};

inline float colorDistance(const Color& a, const Color& b) {
  return std::fabs(a.r - b.r) + std::fabs(a.g - b.g) + std::fabs(a.b - b.b);
}

// An engine on a scene file of tests/render (or the empty one, to build in code).
struct RenderWorld {
  explicit RenderWorld(const std::string& sceneFile = "empty.json",
                       const std::string& contentDir = SALVO_CONTENT_DIR)
      : engine(contentDir) {
    std::string dir = std::string(SALVO_CONTENT_DIR) + "/../tests/render/";
    engine.setBuildList({sceneFile.find('/') == std::string::npos && contentDir == SALVO_CONTENT_DIR
                             ? "../tests/render/" + sceneFile
                             : sceneFile});
    ui = engine.addSystem(std::make_unique<UiSystem>(engine));
    engine.setScreenSize({540, 960});
    std::string error;
    loaded = engine.loadSceneNow(0, &error);
    EXPECT_TRUE(loaded) << error;
  }

  GameObject& obj(const std::string& path) {
    GameObject* o = engine.scene().findPath(path);
    if (!o) ADD_FAILURE() << "no object " << path;
    return *o;
  }

  Camera& camera(Vec3 pos = {0, 2, -10}, Vec3 euler = {}) {
    GameObject* o = engine.createObject("Camera");
    o->transform.localPosition = pos;
    o->transform.localRotation = Quat::fromEuler(euler);
    Camera* c = o->add<Camera>();
    c->background = {0.5f, 0.5f, 0.5f, 1};
    c->skyTop = {0.5f, 0.5f, 0.5f, 1};
    return *c;
  }
  MeshRenderer& mesh(const std::string& kind, Vec3 pos, Vec3 scale, Color color,
                     GameObject* parent = nullptr) {
    GameObject* o = engine.createObject(kind, parent);
    o->transform.localPosition = pos;
    o->transform.localScale = scale;
    MeshRenderer* m = o->add<MeshRenderer>();
    m->mesh = kind;
    m->color = color;
    return *m;
  }
  GameObject& canvas() {
    GameObject* o = engine.createObject("Canvas");
    o->add<Canvas>();
    return *o;
  }
  // A UI element at a rect of the 1080 x 1920 reference canvas, centred at (cx, cy) from the
  // bottom-left.
  GameObject& element(GameObject& parent, const std::string& name, Vec2 centre, Vec2 size) {
    GameObject* o = engine.createObject(name, &parent);
    auto* rt = o->add<RectTransform>();
    rt->anchorMin = rt->anchorMax = {0, 0};
    rt->position = centre;
    rt->size = size;
    return *o;
  }

  // Renders w x h; saves a PNG too when SALVO_RENDER_OUT names a folder (to look at).
  Frame render(const std::string& name, int w = 540, int h = 960) {
    Frame f;
    f.w = w;
    f.h = h;
    std::string error;
    EXPECT_TRUE(renderToPixels(engine, w, h, f.rgba, &error)) << error;
    if (const char* out = std::getenv("SALVO_RENDER_OUT"); out && *out && !f.rgba.empty())
      renderScreenshot(engine, w, h, std::string(out) + "/" + name + ".png", nullptr);
    return f;
  }

  // Where a world point lands in a w x h frame of a camera.
  static Vec2 project(const Camera& cam, Vec3 p, int w, int h) {
    Mat4 vp = gl::Renderer::viewProjection(cam, static_cast<float>(w) / static_cast<float>(h));
    float cx = vp.at(0, 0) * p.x + vp.at(0, 1) * p.y + vp.at(0, 2) * p.z + vp.at(0, 3);
    float cy = vp.at(1, 0) * p.x + vp.at(1, 1) * p.y + vp.at(1, 2) * p.z + vp.at(1, 3);
    float cw = vp.at(3, 0) * p.x + vp.at(3, 1) * p.y + vp.at(3, 2) * p.z + vp.at(3, 3);
    return {(cx / cw * 0.5f + 0.5f) * w, (1 - (cy / cw * 0.5f + 0.5f)) * h};
  }

  Engine engine;
  UiSystem* ui = nullptr;
  bool loaded = false;
};

}  // namespace salvo
