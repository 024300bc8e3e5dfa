// The game window and offscreen rendering.
//
// runWindow: an SDL2 window (portrait, resizable, high-DPI aware, F11 toggles fullscreen) with
// an OpenGL 3.3 core context (GLES 3 where that is all there is). The game ticks at a fixed
// 60 Hz from an accumulator, independent of the display rate. Frames are paced to the display:
// vsync where the driver really gives it, otherwise a sleep to the refresh deadline (60 Hz when
// the rate is unknown), never a spin. A frame that would show what is already on screen is
// not drawn. Losing focus, being minimised or going to the background pauses the engine (every
// component's on-pause-change), the audio and the drawing; coming back resumes without a
// catch-up burst.
//
// renderScreenshot: draws the engine's current state into an offscreen framebuffer and writes
// a PNG. It needs no display: without one it uses SDL's offscreen video driver (EGL).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/input/input_recorder.h"
#include "platform/render/quality.h"

struct SDL_Window;

namespace salvo {

// Drawn over the game, and given the pointer's presses, while it shows (the rewarded-video
// stand-in): the game is paused meanwhile, as it is behind a phone's full-screen ad.
class WindowOverlay {
 public:
  virtual ~WindowOverlay() = default;
  virtual bool showing() const = 0;
  // Real seconds since the last call; 0 while the window is in the background.
  virtual void update(float realDt) = 0;
  // A press released at `p`, window points (y down), in a window of `size` points.
  virtual void press(Vec2 p, Vec2 size) = 0;
  // The back key.
  virtual void back() {}
  // Over the game's picture in framebuffer `fbo` of fbW x fbH pixels (a current GL context).
  virtual void draw(unsigned fbo, int fbW, int fbH, Vec2 size, bool gles) = 0;
  // The window's GL context is about to go: let go of everything made in it.
  virtual void releaseGl() {}
};

struct WindowOptions {
  int width = 540, height = 960;  // window points; shrunk to fit the screen, keeping the shape
  bool fullscreen = false;
  bool vsync = true;
  std::string title = "Salvo";
  // Merged with the window's own input (a script for windowed test runs); it is the engine's
  // input provider again when the window closes.
  InputProvider* extraInput = nullptr;
  // Keeps the input the game gets (window and script merged) as a replayable timeline.
  InputRecorder* recorder = nullptr;
  // Closes the window after this many game ticks (automated runs); -1 = until closed.
  long maxTicks = -1;
  // Closes the window once this much game time has passed (time scale counted); -1 = never.
  double maxGameSeconds = -1;
  bool pauseOnFocusLoss = true;
  // Ask for GLES 3 first even where desktop GL exists (checks the shaders as phones get them).
  bool preferGles = false;
  // Prints the average frame time to stderr when the window closes.
  bool reportFrameTimes = false;
  // Graphics quality: the stored setting (the preferences' "GraphicsQuality"), or `quality`.
  bool useStoredQuality = true;
  QualitySetting quality = QualitySetting::kAuto;
  WindowOverlay* overlay = nullptr;
};

// Runs the play loop until the window is closed. 0 on a normal close, 1 when no window or GL
// context could be made (the reason is logged).
int runWindow(Engine& engine, const WindowOptions& options);

// Renders the open scene and canvas at w x h pixels (the canvas is laid out for that size for
// this one frame) and writes a PNG, at a quality step (high by default). False with a reason
// on failure; never throws.
bool renderScreenshot(Engine& engine, int w, int h, const std::string& pngPath, std::string* error,
                      const QualityStep& quality = {});

// The same frame as RGBA bytes, rows top first (tests read pixels from it).
bool renderToPixels(Engine& engine, int w, int h, std::vector<uint8_t>& rgba, std::string* error,
                    const QualityStep& quality = {});

namespace gl {

class Renderer;

// An SDL window with a current GL context.
class Window {
 public:
  // hidden: for offscreen work (a hidden window on a display, or the offscreen driver).
  static std::unique_ptr<Window> open(const WindowOptions& options, bool hidden,
                                      std::string* error);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  SDL_Window* handle() const { return win_; }
  bool gles() const { return gles_; }
  // A CPU rasteriser (llvmpipe, softpipe, swrast): costly effects are trimmed.
  bool software() const { return software_; }
  const std::string& rendererName() const { return rendererName_; }
  int logicalWidth() const;
  int logicalHeight() const;
  void drawableSize(int& w, int& h) const;
  void toggleFullscreen();
  void swap();

 private:
  Window() = default;
  SDL_Window* win_ = nullptr;
  void* ctx_ = nullptr;
  bool gles_ = false, software_ = false, videoInit_ = false;
  std::string rendererName_;
  int windowedW_ = 0, windowedH_ = 0;  // as opened, or when it began to cover the screen
  int windowedX_ = 0, windowedY_ = 0;
  bool covering_ = false;  // fullscreen done by hand: no window manager would do it
};

// A framebuffer to draw into: colour + depth, multisampled when asked and supported; resolve()
// copies it into a single-sample one that can be read or shown.
class RenderTarget {
 public:
  RenderTarget() = default;
  ~RenderTarget();
  RenderTarget(const RenderTarget&) = delete;
  RenderTarget& operator=(const RenderTarget&) = delete;

  bool create(int w, int h, int samples, std::string* error);
  unsigned drawFbo() const { return msFbo_ ? msFbo_ : fbo_; }
  // Into the single-sample buffer (and on to `to` when it is not this target's own).
  void resolve();
  void blitTo(unsigned fbo, int w, int h);
  // Resolved, then stretched over w x h of `fbo` with filtering.
  void blitScaledTo(unsigned fbo, int w, int h);
  // RGBA, rows top first, alpha forced opaque.
  void read(std::vector<uint8_t>& rgba);
  int width() const { return w_; }
  int height() const { return h_; }
  int samples() const { return samples_; }

 private:
  void release();
  unsigned fbo_ = 0, color_ = 0, depth_ = 0;
  unsigned msFbo_ = 0, msColor_ = 0, msDepth_ = 0;
  int w_ = 0, h_ = 0, samples_ = 0;
};

class Renderer;
struct RenderOptions;

// One frame into `framebuffer` (w x h): the scene at `scale` of the size, drawn into `scratch`
// and stretched over it, then the canvas at full size. Scale 1 draws straight in. False when
// nothing was drawn (options.skipIfUnchanged and nothing changed).
bool drawFrame(Renderer& renderer, Engine& engine, unsigned framebuffer, int w, int h, float scale,
               RenderTarget& scratch, const RenderOptions& options);

}  // namespace gl
}  // namespace salvo
