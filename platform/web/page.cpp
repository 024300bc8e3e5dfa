#include "platform/web/page.h"

#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio/audio.h"
#include "platform/core/log.h"
#include "platform/prefs/prefs.h"
#include "platform/render/frame_loop.h"
#include "platform/render/gl/gl_api.h"
#include "platform/render/gl/gl_util.h"
#include "platform/render/gl/renderer.h"
#include "platform/render/input_latency.h"
#include "platform/render/quality.h"
#include "platform/web/web_input.h"

namespace salvo::web {
namespace {

// The scene below the canvas's resolution: drawn into a texture and stretched over the canvas
// by one filtered triangle. (A scaled glBlitFramebuffer into the page's canvas takes a slow
// path in a software WebGL, several times the cost of the scene.) The canvas itself has no
// depth buffer: the scene's depth lives here.
class SceneTarget {
 public:
  ~SceneTarget() { release(); }

  bool ensure(int w, int h, std::string* error) {
    if (w == w_ && h == h_ && fbo_) return true;
    release();
    if (!program_.id() && !program_.build("scene upscale", kVs, kFs, true, error)) return false;
    glGenTextures(1, &color_);
    glBindTexture(GL_TEXTURE_2D, color_);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, w, h);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenRenderbuffers(1, &depth_);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color_, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
    bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!ok) {
      release();
      if (error) *error = "no framebuffer of " + std::to_string(w) + "x" + std::to_string(h);
      return false;
    }
    w_ = w, h_ = h;
    if (!vao_) glGenVertexArrays(1, &vao_);
    return true;
  }
  unsigned fbo() const { return fbo_; }

  // Over the whole of framebuffer 0, w x h.
  void drawTo(int w, int h) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, w, h);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    program_.use();
    program_.set("uTex", 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, color_);
    glBindVertexArray(vao_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);
  }

 private:
  void release() {
    if (fbo_) glDeleteFramebuffers(1, &fbo_);
    if (color_) glDeleteTextures(1, &color_);
    if (depth_) glDeleteRenderbuffers(1, &depth_);
    fbo_ = color_ = depth_ = 0;
    w_ = h_ = 0;
  }

  // One triangle that covers the screen, from the vertex index alone.
  static constexpr const char* kVs = R"(#version 330 core
out vec2 vUv;
void main() {
  vec2 p = vec2(float((gl_VertexID & 1) << 2) - 1.0, float((gl_VertexID & 2) << 1) - 1.0);
  vUv = p * 0.5 + 0.5;
  gl_Position = vec4(p, 0.0, 1.0);
}
)";
  static constexpr const char* kFs = R"(#version 330 core
in vec2 vUv;
out vec4 fragColor;
uniform sampler2D uTex;
void main() { fragColor = vec4(texture(uTex, vUv).rgb, 1.0); }
)";

  gl::Program program_;
  GLuint fbo_ = 0, color_ = 0, depth_ = 0, vao_ = 0;
  int w_ = 0, h_ = 0;
};

class Page {
 public:
  Page(Engine& engine, PageOptions o) : engine_(engine), o_(std::move(o)) {}

  bool open(std::string* error) {
    EmscriptenWebGLContextAttributes a;
    emscripten_webgl_init_context_attributes(&a);
    a.majorVersion = 2;
    a.minorVersion = 0;
    a.alpha = false;
    a.depth = false;  // the scene's depth is its target's (SceneTarget)
    // No multisampling: on a phone's full pixel count it is most of a frame's cost where the
    // GPU is slow or a CPU, and a scene drawn smaller is stretched into the canvas, which a
    // multisampled one cannot take. The canvas's own UI is drawn smooth by its shaders.
    a.antialias = false;
    a.premultipliedAlpha = false;
    ctx_ = emscripten_webgl_create_context(o_.canvas, &a);
    if (ctx_ <= 0) {
      if (error) *error = "this browser gives the page no WebGL 2 context";
      return false;
    }
    emscripten_webgl_make_context_current(ctx_);
    try {
      renderer_ = std::make_unique<gl::Renderer>(engine_.contentDir(), true);
    } catch (const std::exception& e) {
      if (error) *error = e.what();
      return false;
    }
    engine_.setInputProvider(&input_);
    syncSize();
    loop_.emplace(engine_, &now);
    // The window's quality steps and setting; the page's frames come at the display's rate.
    QualitySetting q = QualitySetting::kAuto;
    if (PrefsStore* prefs = engine_.services().prefs)
      q = qualityFromStored(prefs->getInt(kQualityPrefKey, 0));
    governor_.emplace(q, 1.0 / 60);
    renderer_->setQuality(governor_->current());
    loop_->onPauseChange = [this](bool hidden) {
      if (hidden) input_.releaseAll();
      if (auto* audio = engine_.services().audio) audio->pauseAll(hidden);
      if (o_.onHidden) o_.onHidden(hidden);
    };
    return true;
  }

  void frame() {
    // The frame drawn by the last callback has been composited by the time of this one.
    latency_.presented(now());
    syncSize();
    const double dt = loop_->frame([this] {
      engine_.tick();
      return true;
    });
    // An untouched start screen is drawn every other frame, as in the window.
    if (loop_->everyNth(false, governor_->measuring()) > 1 && (skipNext_ = !skipNext_)) {
      presentedLast_ = false;
      if (o_.afterFrame) o_.afterFrame();
      return;
    }
    bool drawn = false;
    if (pw_ > 0 && ph_ > 0) {
      gl::RenderOptions ro;
      ro.realDt = static_cast<float>(dt);
      const double t0 = now();
      drawn = draw(ro);
      const double t1 = now();
      if (drawn) {
        cost_ += t1 - t0;
        ++frames_;
        latency_.drawn(engine_, t1);
        if (governor_->presented(t1, presentedLast_)) {
          renderer_->setQuality(governor_->current());
          int sw = 0, sh = 0;
          sceneSize(sw, sh);
          log::line("graphics: frames do not fit 60 Hz; quality step " +
                    std::to_string(governor_->step()) + ", the scene at " + std::to_string(sw) +
                    "x" + std::to_string(sh));
        }
      }
    }
    presentedLast_ = drawn;
    if (o_.afterFrame) o_.afterFrame();
  }

  // The scene into its target, stretched over the canvas, then the canvas's UI at full size.
  bool draw(const gl::RenderOptions& o) {
    int sw = 0, sh = 0;
    sceneSize(sw, sh);
    std::string err;
    if (!scene_.ensure(sw, sh, &err)) {
      if (!sceneFailed_) log::line("page: " + err + "; the scene is not drawn");
      sceneFailed_ = true;
      return false;
    }
    gl::RenderOptions scene = o;
    scene.framebuffer = scene_.fbo();
    scene.drawUi = false;
    if (!renderer_->render(engine_, sw, sh, scene)) return false;
    scene_.drawTo(pw_, ph_);
    gl::RenderOptions canvas = o;
    canvas.framebuffer = 0;
    canvas.drawScene = false;
    canvas.skipIfUnchanged = false;
    renderer_->render(engine_, pw_, ph_, canvas);
    return true;
  }

  // The scene's share of the canvas's pixels: the quality step's, of a base of at most
  // kSceneDpr pixels a CSS pixel. The canvas's UI is drawn at the full pixel ratio, so text
  // and icons stay sharp while the scene costs what a phone's frame budget allows.
  float sceneScale() const {
    double cw = engine_.screenSize().x;
    float base = cw > 0 && pw_ > cw * kSceneDpr ? static_cast<float>(cw * kSceneDpr / pw_) : 1.0f;
    return base * governor_->current().resolutionScale;
  }
  void sceneSize(int& w, int& h) const {
    float s = sceneScale();
    w = std::max(16, std::min(pw_, static_cast<int>(std::lround(pw_ * s))));
    h = std::max(16, std::min(ph_, static_cast<int>(std::lround(ph_ * s))));
  }

  // The debug hook's frame report (JSON).
  std::string report() const {
    int sw = 0, sh = 0;
    sceneSize(sw, sh);
    InputLatency::Figures f = latency_.figures();
    char out[512];
    std::snprintf(out, sizeof out,
                  "{\"frames\":%ld,\"msPerFrame\":%.3f,\"step\":%d,\"measuring\":%s,"
                  "\"width\":%d,\"height\":%d,\"sceneWidth\":%d,\"sceneHeight\":%d,"
                  "\"latencyCount\":%ld,\"latencyMedian\":%.2f,\"latencyP95\":%.2f}",
                  frames_, frames_ ? cost_ / static_cast<double>(frames_) * 1000.0 : 0.0,
                  governor_->step(), governor_->measuring() ? "true" : "false", pw_, ph_, sw, sh,
                  f.count, f.median, f.p95);
    return out;
  }

  // A press's event time, in the page's clock (milliseconds of performance.now()).
  void pressed(double eventMs) { latency_.press(eventMs / 1000.0); }

  void setHidden(bool hidden) { loop_->setBackground(hidden); }

  WebInput& input() { return input_; }
  void touched() { loop_->touched(); }

 private:
  void syncSize() {
    double cw = 0, ch = 0;
    emscripten_get_element_css_size(o_.canvas, &cw, &ch);
    emscripten_get_canvas_element_size(o_.canvas, &pw_, &ph_);
    if (cw >= 1 && ch >= 1) engine_.setScreenSize({static_cast<float>(cw), static_cast<float>(ch)});
  }

  static double now() { return emscripten_get_now() / 1000.0; }
  // Scene pixels a CSS pixel at most, before the quality step's own scale: a 390-point-wide
  // phone's scene is 585 pixels wide, about the desktop window's 540.
  static constexpr double kSceneDpr = 1.5;

  Engine& engine_;
  PageOptions o_;
  EMSCRIPTEN_WEBGL_CONTEXT_HANDLE ctx_ = 0;
  std::unique_ptr<gl::Renderer> renderer_;
  WebInput input_;
  int pw_ = 0, ph_ = 0;
  std::optional<FrameLoop> loop_;
  std::optional<QualityGovernor> governor_;
  SceneTarget scene_;
  bool sceneFailed_ = false;
  InputLatency latency_{kShotObject};
  bool skipNext_ = false, presentedLast_ = false;
  long frames_ = 0;
  double cost_ = 0;
};

// The one page of this module; it lives as long as the page does.
Page* page = nullptr;

void frameCallback() {
  try {
    page->frame();
  } catch (const std::exception& e) {
    // Never take the page down from inside the browser's callback.
    log::line(std::string("page: frame failed: ") + e.what());
  }
}

}  // namespace

bool startPage(Engine& engine, PageOptions options, std::string* error) {
  auto p = std::make_unique<Page>(engine, std::move(options));
  if (!p->open(error)) return false;
  page = p.release();
  emscripten_set_main_loop(frameCallback, 0, false);
  return true;
}

InputProvider& pageInput() {
  return page->input();
}

}  // namespace salvo::web

// Called by the page script.
extern "C" {

// kind: 0 down, 1 move, 2 up or cancel; x, y in canvas CSS pixels; t the event's time stamp.
EMSCRIPTEN_KEEPALIVE void salvo_web_pointer(int kind, int id, int primary, float x, float y,
                                            double t) {
  if (!salvo::web::page) return;
  auto& in = salvo::web::page->input();
  if (kind != 2) salvo::web::page->touched();
  if (kind == 0) salvo::web::page->pressed(t);
  salvo::Vec2 at{x, y};
  if (kind == 0)
    in.pointerDown(id, primary != 0, at);
  else if (kind == 1)
    in.pointerMove(id, primary != 0, at);
  else
    in.pointerUp(id, primary != 0, at);
}

EMSCRIPTEN_KEEPALIVE void salvo_web_space(int down, double t) {
  if (!salvo::web::page) return;
  if (down) salvo::web::page->touched();
  if (down) salvo::web::page->pressed(t);
  salvo::web::page->input().space(down != 0);
}

EMSCRIPTEN_KEEPALIVE void salvo_web_hidden(int hidden) {
  if (salvo::web::page) salvo::web::page->setHidden(hidden != 0);
}

#ifdef SALVO_WEB_DEBUG
// The frames drawn, their cost in the frame callback, the quality step, the canvas and scene
// sizes, and the input-to-screen latency (milliseconds).
EMSCRIPTEN_KEEPALIVE const char* salvo_web_frame_report() {
  static std::string text;
  text = salvo::web::page ? salvo::web::page->report() : "{}";
  return text.c_str();
}
#endif
}
