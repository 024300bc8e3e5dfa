#include "platform/render/gl/window.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <thread>

#include "platform/audio/audio.h"
#include "platform/core/log.h"
#include "platform/device/device.h"
#include "platform/input/sdl_input.h"
#include "platform/prefs/prefs.h"
#include "platform/render/frame_loop.h"
#include "platform/render/frame_pacer.h"
#include "platform/render/gl/gl_api.h"
#include "platform/render/gl/png_io.h"
#include "platform/render/gl/renderer.h"
#include "platform/render/gl/window_manager.h"
#include "platform/render/input_latency.h"

namespace salvo {
namespace gl {
namespace {

// A variable that is set but empty counts as missing, so an empty DISPLAY alone leads to the
// offscreen driver.
bool displayAvailable() {
  auto set = [](const char* v) {
    const char* s = std::getenv(v);
    return s && *s;
  };
  return set("SDL_VIDEODRIVER") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

bool initVideo(std::string* error) {
  if (!displayAvailable()) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
  // Copied now, because the second attempt replaces the text that SDL_GetError() returns.
  std::string first = SDL_GetError();
  // A display that is named but cannot be reached: draw without one.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
  if (error) *error = "no video driver: " + first + "; offscreen: " + SDL_GetError();
  return false;
}

// Looks for a part of the name, since drivers add version and CPU details around it. The match is
// case-sensitive.
bool isSoftware(const std::string& renderer) {
  for (const char* s : {"llvmpipe", "softpipe", "swrast", "Software"})
    if (renderer.find(s) != std::string::npos) return true;
  return false;
}

}  // namespace

// Returns null on failure and fills error if one was passed. The half-built Window is then freed
// by its destructor, which releases only what was reached, so the members must be set as each step
// succeeds.
std::unique_ptr<Window> Window::open(const WindowOptions& o, bool hidden, std::string* error) {
  std::unique_ptr<Window> w(new Window());
  if (!initVideo(error)) return nullptr;
  // Set only after a successful start, so that the destructor gives back exactly the one reference
  // taken here.
  w->videoInit_ = true;
  SDL_SetHint(SDL_HINT_VIDEO_HIGHDPI_DISABLED, "0");

  int width = std::clamp(o.width, 16, 8192), height = std::clamp(o.height, 16, 8192);
  if (!hidden) {
    // A phone-shaped window that fits the screen.
    SDL_Rect usable;
    // Shrinks by height and keeps the proportions: 1080x1920 on a screen with 1040 usable rows
    // gets maxH 980 and a width of 1080 * 980 / 1920 = 551. If the bounds cannot be read, the
    // requested size stands.
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.h > 100) {
      int maxH = usable.h - 60;
      if (height > maxH) {
        width = std::max(16, width * maxH / height);
        height = maxH;
      }
    }
  }
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
  flags |= hidden ? SDL_WINDOW_HIDDEN : (SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
  if (o.fullscreen && !hidden) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;

  struct Attempt {
    int major, minor, profile;
    bool es;
  };
  // Desktop GL comes first unless preferGles is set; then the index 1 - k walks the same table
  // backwards.
  const Attempt attempts[] = {{3, 3, SDL_GL_CONTEXT_PROFILE_CORE, false},
                              {3, 0, SDL_GL_CONTEXT_PROFILE_ES, true}};
  std::string why;
  for (int k = 0; k < 2; ++k) {
    const Attempt& a = attempts[o.preferGles ? 1 - k : k];
    // Attributes outlive an attempt and the window's pixel format depends on them, so they are
    // reset and set again before the window is created.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, a.major);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, a.minor);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, a.profile);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    w->win_ = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               width, height, flags);
    if (!w->win_) {
      why += std::string(why.empty() ? "" : "; ") + "window: " + SDL_GetError();
      continue;
    }
    w->ctx_ = SDL_GL_CreateContext(w->win_);
    if (!w->ctx_) {
      why += std::string(why.empty() ? "" : "; ") + (a.es ? "GLES 3.0: " : "GL 3.3 core: ") +
             SDL_GetError();
      // The next attempt needs a window made with its own attributes. The pointer is cleared as
      // well, or the destructor would destroy the same window again after a failed last attempt.
      SDL_DestroyWindow(w->win_);
      w->win_ = nullptr;
      continue;
    }
    w->gles_ = a.es;
    break;
  }
  if (!w->ctx_) {
    if (error) *error = "no OpenGL context: " + why;
    return nullptr;
  }
  // The size to return to when the window was opened fullscreen and has had no windowed size of
  // its own yet.
  w->windowedW_ = width;
  w->windowedH_ = height;
  if (o.fullscreen && !hidden && !windowManagerRuns(w->win_)) {
    // The X server made the window as asked, not as SDL believes: cover the screen by hand.
    SDL_SetWindowFullscreen(w->win_, 0);
    SDL_SetWindowSize(w->win_, width, height);
    // SDL's fullscreen flag has just been cleared, so this call reaches the branch that covers the
    // screen; with the flag still set it would take the branch that leaves fullscreen.
    w->toggleFullscreen();
  }
  SDL_GL_MakeCurrent(w->win_, w->ctx_);
  // Needs a current context; a null answer becomes an empty name, which counts as hardware in
  // isSoftware().
  const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  w->rendererName_ = r ? r : "";
  w->software_ = isSoftware(w->rendererName_);
  return w;
}

Window::~Window() {
  // The context goes before its window and the video subsystem last. SDL counts subsystem starts,
  // so closing a hidden screenshot window leaves video running for a play window in the same
  // process.
  if (ctx_) SDL_GL_DeleteContext(ctx_);
  if (win_) SDL_DestroyWindow(win_);
  if (videoInit_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

int Window::logicalWidth() const {
  int w = 0, h = 0;
  SDL_GetWindowSize(win_, &w, &h);
  return w;
}

int Window::logicalHeight() const {
  int w = 0, h = 0;
  SDL_GetWindowSize(win_, &w, &h);
  return h;
}

// In pixels, unlike the logical size in window points: on a screen with a scale of 2, a window 400
// points wide has 800 pixels.
void Window::drawableSize(int& w, int& h) const {
  SDL_GL_GetDrawableSize(win_, &w, &h);
}

// Without a window manager nobody acts on SDL's fullscreen request, yet SDL takes it as done and
// the view would be laid out for a size the window never gets. There the window itself covers
// the screen, borderless, and gets its place back after; both are plain X requests that the
// server carries out, and SDL hears the new size from it.
void Window::toggleFullscreen() {
  // Checked first because SDL's flags know nothing of a window that was stretched by hand.
  if (covering_) {
    covering_ = false;
    SDL_SetWindowSize(win_, windowedW_, windowedH_);
    SDL_SetWindowPosition(win_, windowedX_, windowedY_);
    SDL_SetWindowBordered(win_, SDL_TRUE);
    return;
  }
  bool full = SDL_GetWindowFlags(win_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  if (windowManagerRuns(win_)) {
    SDL_SetWindowFullscreen(win_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    return;
  }
  if (full) {  // opened fullscreen (--fullscreen): the window really has the screen's size
    SDL_SetWindowFullscreen(win_, 0);
    SDL_SetWindowSize(win_, windowedW_, windowedH_);
    return;
  }
  SDL_Rect screen;
  // The display index is negative on error, and max() then falls back to the first display. If its
  // bounds cannot be read, the window stays as it is.
  if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(win_)), &screen) != 0) return;
  // Position and size must be saved before the changes below, since the way back reads them.
  SDL_GetWindowPosition(win_, &windowedX_, &windowedY_);
  SDL_GetWindowSize(win_, &windowedW_, &windowedH_);
  SDL_SetWindowBordered(win_, SDL_FALSE);
  SDL_SetWindowPosition(win_, screen.x, screen.y);
  SDL_SetWindowSize(win_, screen.w, screen.h);
  covering_ = true;
}

void Window::swap() {
  SDL_GL_SwapWindow(win_);
}

// --- render target --------------------------------------------------------------------------

RenderTarget::~RenderTarget() {
  release();
}

// Skips names that are zero and clears them all after, so a second call does nothing. The context
// that made the objects must be current.
void RenderTarget::release() {
  GLuint fb[2] = {fbo_, msFbo_};
  GLuint rb[4] = {color_, depth_, msColor_, msDepth_};
  for (GLuint f : fb)
    if (f) glDeleteFramebuffers(1, &f);
  for (GLuint r : rb)
    if (r) glDeleteRenderbuffers(1, &r);
  fbo_ = color_ = depth_ = msFbo_ = msColor_ = msDepth_ = 0;
  w_ = h_ = samples_ = 0;
}

namespace {

// Builds one framebuffer with colour and depth renderbuffers; zero samples means plain storage.
// Both buffers get the same sample count, without which the framebuffer would be incomplete. The
// names are handed back even on failure, so the caller has to delete them.
bool makeFbo(int w, int h, int samples, GLuint& fbo, GLuint& color, GLuint& depth) {
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glGenRenderbuffers(1, &color);
  glBindRenderbuffer(GL_RENDERBUFFER, color);
  if (samples > 0)
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, w, h);
  else
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
  glGenRenderbuffers(1, &depth);
  glBindRenderbuffer(GL_RENDERBUFFER, depth);
  if (samples > 0)
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, w, h);
  else
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
  bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return ok;
}

}  // namespace

// Replaces whatever the target held. The plain buffer is required and its failure fails the call,
// leaving a size of 0x0; the multisampled one is an extra.
bool RenderTarget::create(int w, int h, int samples, std::string* error) {
  release();
  GLint maxSamples = 0;
  glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
  // Asking for more samples than the driver offers would be a GL error, so 4 becomes 2 where the
  // limit is 2.
  samples = std::min(samples, static_cast<int>(maxSamples));
  if (!makeFbo(w, h, 0, fbo_, color_, depth_)) {
    release();
    if (error)
      *error = "offscreen framebuffer of " + std::to_string(w) + "x" + std::to_string(h) +
               " is not supported";
    return false;
  }
  w_ = w;
  h_ = h;
  if (samples > 1) {
    if (makeFbo(w, h, samples, msFbo_, msColor_, msDepth_)) {
      samples_ = samples;
    } else {
      // No multisampling is not a failure: the target stays usable through its plain buffer, and
      // samples_ stays 0 to tell the caller.
      GLuint fb = msFbo_, c = msColor_, d = msDepth_;
      glDeleteFramebuffers(1, &fb);
      glDeleteRenderbuffers(1, &c);
      glDeleteRenderbuffers(1, &d);
      msFbo_ = msColor_ = msDepth_ = 0;
    }
  }
  return true;
}

// Averages the samples into the plain buffer, which is the one that can be read back or scaled.
// Without a multisampled buffer there is nothing to do.
void RenderTarget::resolve() {
  if (!msFbo_) return;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, msFbo_);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo_);
  // A multisampled source must be copied between rectangles of equal size, hence the same w_ and
  // h_ on both sides.
  glBlitFramebuffer(0, 0, w_, h_, 0, 0, w_, h_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Copies straight from the buffer that was drawn to. If that one is multisampled, w and h must
// equal the target's own size, as GL does not scale such a blit; syncSize() keeps the play loop's
// target at the drawable's size.
void RenderTarget::blitTo(unsigned fbo, int w, int h) {
  glBindFramebuffer(GL_READ_FRAMEBUFFER, drawFbo());
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
  glBlitFramebuffer(0, 0, w_, h_, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void RenderTarget::blitScaledTo(unsigned fbo, int w, int h) {
  // Scaling needs a single-sampled source, so the samples are merged first.
  resolve();
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
  glBlitFramebuffer(0, 0, w_, h_, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Draws one frame into framebuffer, with the scene at a reduced resolution if scale asks for it
// and the UI at full size on top. False means the renderer gave no new picture, so the caller has
// nothing to present.
bool drawFrame(Renderer& renderer, Engine& engine, unsigned framebuffer, int w, int h, float scale,
               RenderTarget& scratch, const RenderOptions& options) {
  RenderOptions o = options;
  o.framebuffer = framebuffer;
  // 720x1280 at 0.75 gives 540x960. The floor of 16 can lift a tiny target to its full size or
  // beyond, and the next test then draws directly.
  int sw = std::max(16, static_cast<int>(std::lround(w * scale)));
  int sh = std::max(16, static_cast<int>(std::lround(h * scale)));
  if (scale >= 0.999f || sw >= w || sh >= h) return renderer.render(engine, w, h, o);
  // The scratch target is kept between frames and remade only when the size changes. If that
  // fails, the frame is drawn at full size instead.
  if (scratch.width() != sw || scratch.height() != sh) {
    std::string err;
    if (!scratch.create(sw, sh, 0, &err)) return renderer.render(engine, w, h, o);
  }
  RenderOptions scene = o;
  scene.framebuffer = scratch.drawFbo();
  scene.drawUi = false;
  // Leaves before the blit, so the framebuffer keeps its earlier picture.
  if (!renderer.render(engine, sw, sh, scene)) return false;
  scratch.blitScaledTo(framebuffer, w, h);
  RenderOptions canvas = o;
  canvas.drawScene = false;
  // The blit has just covered the whole framebuffer, UI included, so the canvas must be drawn
  // again even if it has not changed.
  canvas.skipIfUnchanged = false;
  renderer.render(engine, w, h, canvas);
  return true;
}

void RenderTarget::read(std::vector<uint8_t>& rgba) {
  resolve();
  std::vector<uint8_t> raw(static_cast<size_t>(w_) * h_ * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, w_, h_, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  rgba.resize(raw.size());
  const size_t row = static_cast<size_t>(w_) * 4;
  // GL returns the bottom row first and images start at the top: output row 0 is taken from raw
  // row h_ - 1.
  for (int y = 0; y < h_; ++y)
    std::memcpy(&rgba[static_cast<size_t>(y) * row], &raw[static_cast<size_t>(h_ - 1 - y) * row],
                row);
  // Blending may leave any alpha in the framebuffer; the picture is made opaque.
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
}

}  // namespace gl

// --- offscreen frames -----------------------------------------------------------------------

bool renderToPixels(Engine& engine, int w, int h, std::vector<uint8_t>& rgba, std::string* error,
                    const QualityStep& quality) {
  if (w < 16 || h < 16 || w > 8192 || h > 8192) {
    if (error)
      *error = "image size " + std::to_string(w) + "x" + std::to_string(h) + " is outside 16..8192";
    return false;
  }
  // A window of the play loop may be drawing in this process: leave its context current.
  SDL_Window* prevWin = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GL_GetCurrentWindow() : nullptr;
  SDL_GLContext prevCtx = prevWin ? SDL_GL_GetCurrentContext() : nullptr;
  // Runs on every way out, exceptions included. It is declared outside the try block, so the
  // hidden window and its GL objects are gone before the earlier context becomes current again.
  struct Restore {
    Engine& engine;
    Vec2 screen;
    SDL_Window* win;
    SDL_GLContext ctx;
    ~Restore() {
      engine.setScreenSize(screen);
      if (win && ctx) SDL_GL_MakeCurrent(win, ctx);
    }
  } restore{engine, engine.screenSize(), prevWin, prevCtx};
  try {
    WindowOptions o;
    // The hidden window only supplies a context; the pixels come from the render target, so the
    // window need not have the image's size.
    o.width = std::min(w, 1024);
    o.height = std::min(h, 1024);
    auto win = gl::Window::open(o, true, error);
    if (!win) return false;
    gl::Renderer renderer(engine.contentDir(), win->gles());
    renderer.setQuality(quality);
    gl::RenderTarget target, scratch;
    // A scaled-up scene cannot be blitted into a multisampled buffer; it has no use for one.
    if (!target.create(w, h, quality.resolutionScale < 0.999f ? 0 : 4, error)) return false;
    // The canvas is laid out with one point per pixel of the image, until Restore puts the old
    // size back.
    engine.setScreenSize({static_cast<float>(w), static_cast<float>(h)});
    gl::RenderOptions ro;
    ro.shake = false;
    gl::drawFrame(renderer, engine, target.drawFbo(), w, h, quality.resolutionScale, scratch, ro);
    target.read(rgba);
    // A GL error is logged but does not fail the call; the pixels read are still returned.
    if (GLenum err = glGetError(); err != GL_NO_ERROR) {
      char code[16];
      std::snprintf(code, sizeof code, "0x%04x", err);
      log::line(std::string("screenshot: OpenGL reported error ") + code);
    }
    return true;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }
}

bool renderScreenshot(Engine& engine, int w, int h, const std::string& pngPath, std::string* error,
                      const QualityStep& quality) {
  std::vector<uint8_t> rgba;
  if (!renderToPixels(engine, w, h, rgba, error, quality)) return false;
  return gl::writePng(pngPath, w, h, rgba, error);
}

// --- the play loop --------------------------------------------------------------------------

namespace {

class PlayLoop {
 public:
  PlayLoop(Engine& engine, const WindowOptions& o, gl::Window& win, gl::Renderer& r)
      : engine_(engine), o_(o), win_(win), renderer_(r) {}

  int run();

 private:
  void handle(const SDL_Event& e);
  void onPauseChange(bool paused);
  void updatePause() { loop_->refresh(); }
  void syncSize();
  bool draw(float realDt);
  void makePacer();
  void makeGovernor();
  void pace(bool presented);
  bool overlayShowing() const { return o_.overlay && o_.overlay->showing(); }
  void overlayInput(const SDL_Event& e);
  void runOverlay();

  Engine& engine_;
  const WindowOptions& o_;
  gl::Window& win_;
  gl::Renderer& renderer_;
  SdlInput input_;
  gl::RenderTarget target_;
  bool useTarget_ = false;
  bool running_ = true;
  bool needsDraw_ = false;
  std::optional<FrameLoop> loop_;
  std::optional<FramePacer> pacer_;
  std::optional<QualityGovernor> governor_;
  InputLatency latency_{kShotObject};
  gl::RenderTarget scratch_;  // the scene at a lower resolution
  bool presentedLast_ = false;
  int refreshHz_ = -1;
};

void PlayLoop::syncSize() {
  int lw = win_.logicalWidth(), lh = win_.logicalHeight();
  // A window can report no size for a while; the last good layout is kept then.
  if (lw <= 0 || lh <= 0) return;
  // The canvas lays out in window points; the renderer scales to the drawable.
  engine_.setScreenSize({static_cast<float>(lw), static_cast<float>(lh)});
  input_.setWindowSize(static_cast<float>(lw), static_cast<float>(lh));
  input_.setScale(1, 1);
  if (useTarget_) {
    int dw = 0, dh = 0;
    win_.drawableSize(dw, dh);
    if (dw > 0 && dh > 0 && (dw != target_.width() || dh != target_.height())) {
      std::string err;
      // Once this is switched off it stays off for the run, and frames go straight to the window.
      if (!target_.create(dw, dh, 4, &err) || target_.samples() == 0) useTarget_ = false;
    }
  }
}

void PlayLoop::onPauseChange(bool p) {
  if (p) input_.releaseAll();
  if (auto* audio = engine_.services().audio) audio->pauseAll(p);
  if (pacer_) pacer_->reset();
  presentedLast_ = false;
  needsDraw_ = true;
}

double nowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void PlayLoop::makePacer() {
  SDL_DisplayMode mode;
  int display = SDL_GetWindowDisplayIndex(win_.handle());
  int hz = display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 ? mode.refresh_rate : 0;
  // Moving to a display with the same rate keeps the pacer and its timing. The first call gets
  // past this because there is no pacer yet.
  if (pacer_ && hz == refreshHz_) return;
  refreshHz_ = hz;
  // Asks for the interval really in force, as the driver may have refused the one requested.
  // Adaptive sync, -1, counts as vsync too.
  pacer_.emplace(hz, SDL_GL_GetSwapInterval() != 0);
}

void PlayLoop::pace(bool presented) {
  pacer_->setEveryNth(
      loop_->everyNth(o_.extraInput != nullptr, governor_ && governor_->measuring()));
  double now = nowSeconds();
  double wait = presented ? pacer_->presented(now) : pacer_->skipped(now);
  // Sleep, not spin: a frame that has nothing to do costs nothing.
  if (wait > 0)
    std::this_thread::sleep_until(std::chrono::steady_clock::now() +
                                  std::chrono::duration<double>(wait));
}

void PlayLoop::handle(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:
      running_ = false;
      return;
    case SDL_APP_WILLENTERBACKGROUND:
    case SDL_APP_DIDENTERBACKGROUND:
      loop_->setBackground(true);
      return;
    case SDL_APP_WILLENTERFOREGROUND:
    case SDL_APP_DIDENTERFOREGROUND:
      loop_->setBackground(false);
      return;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED:
          syncSize();
          needsDraw_ = true;
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          loop_->setFocusLost(true);
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          loop_->setFocusLost(false);
          break;
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
          loop_->setMinimized(true);
          break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN:
          loop_->setMinimized(false);
          break;
        case SDL_WINDOWEVENT_EXPOSED:
          needsDraw_ = true;
          break;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
          makePacer();  // another refresh rate, perhaps
          break;
        default:
          break;
      }
      return;
    case SDL_KEYDOWN:
      if (e.key.keysym.sym == SDLK_F11 && !e.key.repeat) {
        win_.toggleFullscreen();
        return;
      }
      break;
    default:
      break;
  }
  if (overlayShowing()) {
    overlayInput(e);
    return;
  }
  if (!loop_->paused()) input_.handle(e);
  // A press, dated by its event (SDL stamps events in milliseconds since it started).
  if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_FINGERDOWN ||
      (e.type == SDL_KEYDOWN && !e.key.repeat && e.key.keysym.sym == SDLK_SPACE))
    latency_.press(nowSeconds() -
                   static_cast<double>(SDL_GetTicks() - e.common.timestamp) / 1000.0);
  switch (e.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEMOTION:
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_KEYDOWN:
      loop_->touched();
      break;
    default:
      break;
  }
}

// The overlay takes every press while it shows; the level sees none of them.
void PlayLoop::overlayInput(const SDL_Event& e) {
  Vec2 size{static_cast<float>(win_.logicalWidth()), static_cast<float>(win_.logicalHeight())};
  // Acts on release of the left button. SDL also sends mouse events made from touches, and these
  // are left out because the finger branch handles the same tap.
  if (e.type == SDL_MOUSEBUTTONUP && e.button.button == SDL_BUTTON_LEFT &&
      e.button.which != SDL_TOUCH_MOUSEID)
    o_.overlay->press({static_cast<float>(e.button.x), static_cast<float>(e.button.y)}, size);
  else if (e.type == SDL_FINGERUP)
    o_.overlay->press({e.tfinger.x * size.x, e.tfinger.y * size.y}, size);
  else if (e.type == SDL_KEYDOWN && !e.key.repeat &&
           (e.key.keysym.sym == SDLK_ESCAPE || e.key.keysym.sym == SDLK_AC_BACK))
    o_.overlay->back();
  // The press may have closed the overlay, and the game should resume at once.
  updatePause();
}

// While the overlay shows the game stands still and the overlay plays in real time.
void PlayLoop::runOverlay() {
  double dt = loop_->lap();
  o_.overlay->update(loop_->away() ? 0.0f
                                   : static_cast<float>(std::min(dt, FrameLoop::kMaxFrameSeconds)));
  needsDraw_ = true;
  bool presented = draw(0);
  updatePause();
  pace(presented);
}

// Returns true only when a new picture was swapped in. With no drawable area or nothing new it
// leaves the window alone, and the caller tells the pacer the frame was skipped.
bool PlayLoop::draw(float realDt) {
  int dw = 0, dh = 0;
  win_.drawableSize(dw, dh);
  if (dw <= 0 || dh <= 0) return false;
  gl::RenderOptions ro;
  ro.realDt = realDt;
  ro.framebuffer = useTarget_ ? target_.drawFbo() : 0;
  // The window keeps showing the last picture; after an expose or a resize it must be new.
  // A video overlay changes what the renderer cannot see: every frame is new while it shows.
  ro.skipIfUnchanged = !needsDraw_ && !overlayShowing();
  // Cleared only after skipIfUnchanged has read it, so each request forces one full frame.
  needsDraw_ = false;
  float scale = governor_ ? governor_->current().resolutionScale : 1.0f;
  // A scene drawn smaller is stretched straight into the window (no multisampling there).
  bool ms = useTarget_ && scale >= 0.999f;
  if (!gl::drawFrame(renderer_, engine_, ms ? target_.drawFbo() : 0, ms ? target_.width() : dw,
                     ms ? target_.height() : dh, scale, scratch_, ro))
    return false;
  // Painted onto the same framebuffer as the game, before the blit and the swap, so that both
  // reach the window together. Its layout is in points and its target in pixels.
  if (overlayShowing())
    o_.overlay->draw(
        ms ? target_.drawFbo() : 0, ms ? target_.width() : dw, ms ? target_.height() : dh,
        {static_cast<float>(win_.logicalWidth()), static_cast<float>(win_.logicalHeight())},
        win_.gles());
  if (ms) target_.blitTo(0, dw, dh);
  win_.swap();
  return true;
}

// Needs the pacer for the display's period, so makePacer() goes first. The stored preference
// replaces the option only if useStoredQuality is set and there is a preference store.
void PlayLoop::makeGovernor() {
  QualitySetting q = o_.quality;
  if (o_.useStoredQuality)
    if (PrefsStore* prefs = engine_.services().prefs)
      q = qualityFromStored(prefs->getInt(kQualityPrefKey, 0));
  governor_.emplace(q, pacer_->period());
  renderer_.setQuality(governor_->current());
}

int PlayLoop::run() {
  input_.setExtra(o_.extraInput);
  engine_.setInputProvider(&input_);
  if (o_.recorder) {
    o_.recorder->setSource(&input_);
    engine_.setInputProvider(o_.recorder);
  }
  // Multisampling costs too much on a CPU rasteriser; elsewhere it smooths every edge.
  useTarget_ = !win_.software();
  const double freq = static_cast<double>(SDL_GetPerformanceFrequency());
  loop_.emplace(engine_,
                [freq] { return static_cast<double>(SDL_GetPerformanceCounter()) / freq; });
  loop_->onPauseChange = [this](bool p) { onPauseChange(p); };
  loop_->overlayShowing = [this] { return overlayShowing(); };
  loop_->setPauseOnFocusLoss(o_.pauseOnFocusLoss);
  syncSize();
  if (o_.vsync && SDL_GL_SetSwapInterval(-1) != 0) SDL_GL_SetSwapInterval(1);
  if (!o_.vsync) SDL_GL_SetSwapInterval(0);
  makePacer();
  makeGovernor();
  needsDraw_ = true;

  double frameTimeSum = 0;
  long frames = 0, skipped = 0;
  const double endTime = engine_.time() + o_.maxGameSeconds;
  if (o_.maxGameSeconds == 0) running_ = false;
  while (running_) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle(e);
    if (!running_) break;
    if (loop_->paused() && overlayShowing()) {
      runOverlay();
      continue;
    }
    if (loop_->paused()) {
      if (needsDraw_) draw(0);
      SDL_WaitEventTimeout(nullptr, 250);
      continue;
    }
    const double dt = loop_->frame([&] {
      engine_.tick();
      if (o_.maxTicks >= 0 && loop_->ticks() >= o_.maxTicks) running_ = false;
      if (o_.maxGameSeconds > 0 && engine_.time() + 1e-9 >= endTime) running_ = false;
      return running_;
    });
    updatePause();
    Uint64 t0 = SDL_GetPerformanceCounter();
    bool presented = draw(static_cast<float>(dt));
    if (presented) {
      frameTimeSum += static_cast<double>(SDL_GetPerformanceCounter() - t0) / freq;
      ++frames;
      // draw() swapped: the frame is on its way to the screen.
      const double shown = nowSeconds();
      latency_.drawn(engine_, shown);
      latency_.presented(shown);
      if (governor_->presented(nowSeconds(), presentedLast_)) {
        renderer_.setQuality(governor_->current());
        log::note(std::string("graphics: frames do not fit the display's ") +
                  std::to_string(std::lround(1 / pacer_->period())) + " Hz; quality step " +
                  std::to_string(governor_->step()));
      }
    } else {
      ++skipped;
    }
    presentedLast_ = presented;
    pace(presented);
  }
  if (o_.reportFrameTimes && frames > 0) {
    std::fprintf(
        stderr,
        "salvo: %ld frames drawn, %ld unchanged, %ld ticks, %.2f ms per frame (%s, %s, step %d)\n",
        frames, skipped, loop_->ticks(), frameTimeSum / static_cast<double>(frames) * 1000.0,
        win_.rendererName().c_str(), pacer_->vsyncEffective() ? "vsync" : "paced by sleeping",
        governor_->step());
    InputLatency::Figures f = latency_.figures();
    if (f.count > 0)
      std::fprintf(stderr,
                   "salvo: input to screen (a press to the first frame showing its ball): "
                   "median %.1f ms, 95th percentile %.1f ms, %ld presses\n",
                   f.median, f.p95, f.count);
    else
      std::fprintf(stderr, "salvo: input to screen: no press fired a ball\n");
  }
  if (loop_->paused()) {
    engine_.setPaused(false);
    if (auto* audio = engine_.services().audio) audio->pauseAll(false);
  }
  engine_.setInputProvider(o_.extraInput);
  return 0;
}

}  // namespace

int runWindow(Engine& engine, const WindowOptions& options) {
  // Mesa's CPU rasteriser spreads a frame over every core by default, and the overhead grows
  // with each thread: two draw a phone-sized frame at less CPU per frame and leave the machine
  // usable. Read when the driver starts; a value the user set stays.
  setenv("LP_NUM_THREADS", "2", 0);
  std::string err;
  auto win = gl::Window::open(options, false, &err);
  if (!win) {
    log::line("window: " + err);
    return 1;
  }
  log::note("window: " + std::to_string(win->logicalWidth()) + "x" +
            std::to_string(win->logicalHeight()) + " on " + win->rendererName() +
            (win->gles() ? " (GLES 3)" : ""));
  try {
    gl::Renderer renderer(engine.contentDir(), win->gles());
    PlayLoop loop(engine, options, *win, renderer);
    int rc = loop.run();
    if (options.overlay) options.overlay->releaseGl();
    return rc;
  } catch (const std::exception& e) {
    if (options.overlay) options.overlay->releaseGl();
    log::line(std::string("window: ") + e.what());
    return 1;
  }
}

}  // namespace salvo
