#include "platform/web/page.h"

#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>

#include "platform/audio/audio.h"
#include "platform/core/log.h"
#include "platform/render/frame_loop.h"
#include "platform/render/gl/renderer.h"
#include "platform/web/web_input.h"

namespace salvo::web {
namespace {

class Page {
 public:
  Page(Engine& engine, PageOptions o) : engine_(engine), o_(std::move(o)) {}

  bool open(std::string* error) {
    EmscriptenWebGLContextAttributes a;
    emscripten_webgl_init_context_attributes(&a);
    a.majorVersion = 2;
    a.minorVersion = 0;
    a.alpha = false;
    a.depth = true;
    a.antialias = true;  // the window's multisampled target, for free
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
    loop_.emplace(engine_, [] { return emscripten_get_now() / 1000.0; });
    loop_->onPauseChange = [this](bool hidden) {
      if (hidden) input_.releaseAll();
      if (auto* audio = engine_.services().audio) audio->pauseAll(hidden);
      if (o_.onHidden) o_.onHidden(hidden);
    };
    return true;
  }

  void frame() {
    syncSize();
    const double dt = loop_->frame([this] {
      engine_.tick();
      return true;
    });
    // An untouched start screen is drawn every other frame, as in the window.
    if (loop_->everyNth(false, false) > 1 && (skipNext_ = !skipNext_)) {
      if (o_.afterFrame) o_.afterFrame();
      return;
    }
    if (pw_ > 0 && ph_ > 0) {
      gl::RenderOptions ro;
      ro.realDt = static_cast<float>(dt);
      renderer_->render(engine_, pw_, ph_, ro);
    }
    if (o_.afterFrame) o_.afterFrame();
  }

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

  Engine& engine_;
  PageOptions o_;
  EMSCRIPTEN_WEBGL_CONTEXT_HANDLE ctx_ = 0;
  std::unique_ptr<gl::Renderer> renderer_;
  WebInput input_;
  int pw_ = 0, ph_ = 0;
  std::optional<FrameLoop> loop_;
  bool skipNext_ = false;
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

// kind: 0 down, 1 move, 2 up or cancel; x, y in canvas CSS pixels.
EMSCRIPTEN_KEEPALIVE void salvo_web_pointer(int kind, int id, int primary, float x, float y) {
  if (!salvo::web::page) return;
  auto& in = salvo::web::page->input();
  if (kind != 2) salvo::web::page->touched();
  salvo::Vec2 at{x, y};
  if (kind == 0)
    in.pointerDown(id, primary != 0, at);
  else if (kind == 1)
    in.pointerMove(id, primary != 0, at);
  else
    in.pointerUp(id, primary != 0, at);
}

EMSCRIPTEN_KEEPALIVE void salvo_web_space(int down) {
  if (!salvo::web::page) return;
  if (down) salvo::web::page->touched();
  salvo::web::page->input().space(down != 0);
}

EMSCRIPTEN_KEEPALIVE void salvo_web_hidden(int hidden) {
  if (salvo::web::page) salvo::web::page->setHidden(hidden != 0);
}
}
