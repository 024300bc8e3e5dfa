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

class Page {
 public:
  Page(Engine& engine, PageOptions o) : engine_(engine), o_(std::move(o)) {}

  bool open(std::string* error) {
    // The scene has a canvas of its own at its own resolution, under the canvas of the UI at
    // the device's pixels: the browser's compositor stretches the scene as it composites, and
    // the UI is drawn only when it changes. Stretching the scene into the UI's canvas ourselves
    // cost a whole pass over the phone's pixels every frame, as much again as the scene.
    EmscriptenWebGLContextAttributes a;
    emscripten_webgl_init_context_attributes(&a);
    a.majorVersion = 2;
    a.minorVersion = 0;
    // No multisampling: on a phone's pixel count it is most of a frame's cost where the GPU is
    // slow or a CPU. The UI's edges are smoothed by its shaders.
    a.antialias = false;
    a.alpha = false;
    a.depth = true;
    a.stencil = false;
    sceneCtx_ = emscripten_webgl_create_context(o_.sceneCanvas, &a);
    // Transparent where nothing is drawn; the UI's blending leaves premultiplied colour.
    a.alpha = true;
    a.premultipliedAlpha = true;
    a.depth = false;
    uiCtx_ = emscripten_webgl_create_context(o_.canvas, &a);
    if (sceneCtx_ <= 0 || uiCtx_ <= 0) {
      if (error) *error = "this browser gives the page no WebGL 2 context";
      return false;
    }
    try {
      emscripten_webgl_make_context_current(sceneCtx_);
      sceneRenderer_ = std::make_unique<gl::Renderer>(engine_.contentDir(), true);
      emscripten_webgl_make_context_current(uiCtx_);
      uiRenderer_ = std::make_unique<gl::Renderer>(engine_.contentDir(), true);
    } catch (const std::exception& e) {
      if (error) *error = e.what();
      return false;
    }
    engine_.setInputProvider(&input_);
    syncSize();
    // Monotonic: animation frames at their frame times, anything else (a pause from the page
    // script, the start) at the moment it happens.
    loop_.emplace(engine_,
                  [this] { return inFrame_ ? clock_ : (clock_ = std::max(clock_, now())); });
    loop_->setSteadyTicks(true);
    // The window's quality steps and setting; the page's frames come at the display's rate.
    QualitySetting q = QualitySetting::kAuto;
    if (PrefsStore* prefs = engine_.services().prefs)
      q = qualityFromStored(prefs->getInt(kQualityPrefKey, 0));
    governor_.emplace(q, 1.0 / 60);
    applyQuality(governor_->current());
    loop_->onPauseChange = [this](bool hidden) {
      if (hidden) input_.releaseAll();
      if (auto* audio = engine_.services().audio) audio->pauseAll(hidden);
      if (o_.onHidden) o_.onHidden(hidden);
    };
    return true;
  }

  // `frameTime`: the animation frame's time (ms of performance.now()), the same for every
  // callback of one display refresh. The ticks count it, not the moment the callback runs, so
  // a 60 Hz display gets one tick a frame rather than a jittered none-or-two.
  void frame(double frameTime) {
    // The frame drawn by the last callback has been composited by the time of this one.
    latency_.presented(now());
    clock_ = std::max(clock_, frameTime / 1000.0);
    syncSize();
    double dt = 0;
    int nth = 1;
    {
      // Back to the moment's clock even when a tick throws.
      inFrame_ = true;
      struct Reset {
        bool& on;
        ~Reset() { on = false; }
      } reset{inFrame_};
      dt = loop_->frame([this] {
        engine_.tick();
        return true;
      });
      nth = loop_->everyNth(false, governor_->measuring());
    }
    // An untouched start screen is drawn every other frame, as in the window.
    if (nth > 1 && (skipNext_ = !skipNext_)) {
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
          applyQuality(governor_->current());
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

  // The scene's shadows of a step, made and dropped in the scene's own context: another
  // context's objects are not its to delete.
  void applyQuality(const QualityStep& q) {
    emscripten_webgl_make_context_current(sceneCtx_);
    sceneRenderer_->setQuality(q);
  }
#ifdef SALVO_WEB_DEBUG
  // A test's step's shadows, changed as auto quality changes them.
  void forceQuality(int step) {
    applyQuality(qualityStep(step));
  }
#endif

  // The scene on its canvas, then the UI on its own when it changed.
  bool draw(const gl::RenderOptions& o) {
    int sw = 0, sh = 0;
    sceneSize(sw, sh);
    if (sw != sceneW_ || sh != sceneH_) {
      emscripten_set_canvas_element_size(o_.sceneCanvas, sw, sh);
      sceneW_ = sw, sceneH_ = sh;
    }
    emscripten_webgl_make_context_current(sceneCtx_);
    gl::RenderOptions scene = o;
    scene.drawUi = false;
    if (!sceneRenderer_->render(engine_, sw, sh, scene)) return false;
    emscripten_webgl_make_context_current(uiCtx_);
    gl::RenderOptions ui = o;
    ui.drawScene = false;
    ui.clearTransparent = true;
    // Only the band of rows the UI's items drew on last time: in play the HUD along the top,
    // not the whole screen, so a phone's compositor blends and keeps a fraction of a
    // full-screen layer. Items that reach out of the band widen it and draw again at once.
    auto drawUi = [&](float top, float bottom, bool skipIfUnchanged) {
      setBand(top, bottom);
      ui.bandTop = bandTop_;
      ui.bandHeight = bandHeight_;
      ui.skipIfUnchanged = skipIfUnchanged;
      return uiRenderer_->render(engine_, pw_, ph_, ui);
    };
    // Unchanged, it is not drawn: an untouched canvas keeps showing what it showed.
    if (drawUi(lastTop_, lastBottom_, true)) {
      ++uiFrames_;
      lastTop_ = uiRenderer_->stats().uiTop;
      lastBottom_ = uiRenderer_->stats().uiBottom;
      if (lastTop_ < lastBottom_ && (lastTop_ < bandTop_ || lastBottom_ > bandTop_ + bandHeight_)) {
        drawUi(lastTop_, lastBottom_, false);
        ++uiRedraws_;
      }
    }
    return true;
  }

  // The UI canvas over the rows [top, bottom) of the stage's pixels, widened to whole sixteenths
  // of the stage's CSS height (so a growing item does not resize it every frame, and its CSS
  // edges fall on whole CSS pixels); nothing drawn keeps the top sixteenth.
  void setBand(float top, float bottom) {
    const int q = std::max(1, static_cast<int>(std::ceil(cssH_ / 16)));
    int from = 0, to = q;
    if (top < bottom) {
      from = std::max(0, static_cast<int>(std::floor(top / dpr_ / q)) * q);
      to = std::max(from + q, static_cast<int>(std::ceil(bottom / dpr_ / q)) * q);
    }
    const int cssTo = std::min(to, static_cast<int>(std::ceil(cssH_)));
    const int t = std::min(ph_ - 1, static_cast<int>(std::lround(from * dpr_)));
    const int h = std::max(1, std::min(ph_, static_cast<int>(std::lround(cssTo * dpr_))) - t);
    if (t == bandTop_ && h == bandHeight_ && pw_ == bandWidth_) return;
    bandTop_ = t, bandHeight_ = h, bandWidth_ = pw_;
    emscripten_set_canvas_element_size(o_.canvas, pw_, h);
    EM_ASM(
        {
          var c = document.querySelector(UTF8ToString($0));
          if (c) {
            c.style.top = $1 + 'px';
            c.style.height = $2 + 'px';
          }
        },
        o_.canvas, from, cssTo - from);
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
    InputLatency::Figures f = latency_.figures(),
                          g = latency_.figures(InputLatency::From::kReceipt),
                          b = latency_.figures(InputLatency::From::kBrowser);
    char out[768];
    std::snprintf(out, sizeof out,
                  "{\"frames\":%ld,\"uiFrames\":%ld,\"uiRedraws\":%ld,\"uiBand\":[%d,%d],"
                  "\"msPerFrame\":%.3f,\"step\":%d,\"measuring\":%s,"
                  "\"width\":%d,\"height\":%d,\"sceneWidth\":%d,\"sceneHeight\":%d,"
                  "\"latencyCount\":%ld,\"latencyMedian\":%.2f,\"latencyP95\":%.2f,"
                  "\"latencyFromPageMedian\":%.2f,\"latencyFromPageP95\":%.2f,"
                  "\"latencyBrowserCount\":%ld,\"latencyBrowserMedian\":%.2f,"
                  "\"latencyBrowserP95\":%.2f}",
                  frames_, uiFrames_, uiRedraws_, bandTop_, bandHeight_,
                  frames_ ? cost_ / static_cast<double>(frames_) * 1000.0 : 0.0, governor_->step(),
                  governor_->measuring() ? "true" : "false", pw_, ph_, sw, sh, f.count, f.median,
                  f.p95, g.median, g.p95, b.count, b.median, b.p95);
    return out;
  }

  // A press's event time stamp and the moment the page script had it, in the page's clock
  // (milliseconds of performance.now()).
  void pressed(double eventMs, double receivedMs) {
    latency_.press(eventMs / 1000.0, std::max(eventMs, receivedMs) / 1000.0);
  }

  // The browser's Event Timing of a press: stamp and duration in ms.
  void shownByBrowser(double stampMs, double durationMs) {
    latency_.shownByBrowser(stampMs / 1000.0, durationMs / 1000.0);
  }

  void setHidden(bool hidden) {
    loop_->setBackground(hidden);
  }

  WebInput& input() {
    return input_;
  }
  void touched() {
    loop_->touched();
  }

 private:
  // The stage's CSS size is the engine's screen; its pixels are the CSS pixels times the
  // device's ratio (at most 3, as the page script lays it out).
  void syncSize() {
    double cw = 0, ch = 0;
    emscripten_get_element_css_size(o_.stage, &cw, &ch);
    dpr_ = std::clamp(emscripten_get_device_pixel_ratio(), 1.0, 3.0);
    cssH_ = ch;
    pw_ = std::max(1, static_cast<int>(std::lround(cw * dpr_)));
    ph_ = std::max(1, static_cast<int>(std::lround(ch * dpr_)));
    if (cw >= 1 && ch >= 1) engine_.setScreenSize({static_cast<float>(cw), static_cast<float>(ch)});
  }

  static double now() {
    return emscripten_get_now() / 1000.0;
  }
  // Scene pixels a CSS pixel at most, before the quality step's own scale: a 390-point-wide
  // phone's scene is 585 pixels wide, about the desktop window's 540.
  static constexpr double kSceneDpr = 1.5;

  Engine& engine_;
  PageOptions o_;
  EMSCRIPTEN_WEBGL_CONTEXT_HANDLE sceneCtx_ = 0, uiCtx_ = 0;
  std::unique_ptr<gl::Renderer> sceneRenderer_, uiRenderer_;
  int sceneW_ = 0, sceneH_ = 0;
  double clock_ = 0;  // seconds: the latest animation frame's time
  bool inFrame_ = false;
  WebInput input_;
  int pw_ = 0, ph_ = 0;  // the stage in device pixels
  double dpr_ = 1, cssH_ = 0;
  // The UI canvas's band of the stage, and the rows its items drew on last (all at first).
  int bandTop_ = -1, bandHeight_ = 0, bandWidth_ = 0;
  float lastTop_ = 0, lastBottom_ = 1e9f;
  std::optional<FrameLoop> loop_;
  std::optional<QualityGovernor> governor_;
  InputLatency latency_{kShotObject};
  bool skipNext_ = false, presentedLast_ = false;
  long frames_ = 0, uiFrames_ = 0, uiRedraws_ = 0;
  double cost_ = 0;
};

// The one page of this module; it lives as long as the page does.
Page* page = nullptr;

EM_BOOL frameCallback(double time, void*) {
  try {
    page->frame(time);
  } catch (const std::exception& e) {
    // Never take the page down from inside the browser's callback.
    log::line(std::string("page: frame failed: ") + e.what());
  }
  return EM_TRUE;
}

}  // namespace

bool startPage(Engine& engine, PageOptions options, std::string* error) {
  auto p = std::make_unique<Page>(engine, std::move(options));
  if (!p->open(error)) return false;
  page = p.release();
  emscripten_request_animation_frame_loop(frameCallback, nullptr);
  return true;
}

InputProvider& pageInput() {
  return page->input();
}

}  // namespace salvo::web

// Called by the page script.
extern "C" {

// kind: 0 down, 1 move, 2 up or cancel; x, y in canvas CSS pixels; t the event's time stamp and
// `received` the moment the page script had it (ms of performance.now()).
EMSCRIPTEN_KEEPALIVE void salvo_web_pointer(int kind, int id, int primary, float x, float y,
                                            double t, double received) {
  if (!salvo::web::page) return;
  auto& in = salvo::web::page->input();
  if (kind != 2) salvo::web::page->touched();
  if (kind == 0) salvo::web::page->pressed(t, received);
  salvo::Vec2 at{x, y};
  if (kind == 0)
    in.pointerDown(id, primary != 0, at);
  else if (kind == 1)
    in.pointerMove(id, primary != 0, at);
  else
    in.pointerUp(id, primary != 0, at);
}

EMSCRIPTEN_KEEPALIVE void salvo_web_space(int down, double t, double received) {
  if (!salvo::web::page) return;
  if (down) salvo::web::page->touched();
  if (down) salvo::web::page->pressed(t, received);
  salvo::web::page->input().space(down != 0);
}

// The browser's Event Timing entry of a press: its time stamp and the time to the screen of
// the first frame after its handlers (ms).
EMSCRIPTEN_KEEPALIVE void salvo_web_press_shown(double stamp, double duration) {
  if (salvo::web::page) salvo::web::page->shownByBrowser(stamp, duration);
}

EMSCRIPTEN_KEEPALIVE void salvo_web_hidden(int hidden) {
  if (salvo::web::page) salvo::web::page->setHidden(hidden != 0);
}

#ifdef SALVO_WEB_DEBUG
// Tests: a quality step's shadows, changed as auto quality changes them.
EMSCRIPTEN_KEEPALIVE void salvo_web_quality_step(int step) {
  if (salvo::web::page) salvo::web::page->forceQuality(step);
}

// The frames drawn, their cost in the frame callback, the quality step, the canvas and scene
// sizes, and the input-to-screen latency (milliseconds).
EMSCRIPTEN_KEEPALIVE const char* salvo_web_frame_report() {
  static std::string text;
  text = salvo::web::page ? salvo::web::page->report() : "{}";
  return text.c_str();
}
#endif
}
