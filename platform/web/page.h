// The game as a browser page: the canvas's WebGL 2 context, frames called back by the
// browser instead of a blocking loop, input fed by the page script (app/web/page.js), and
// the game paused while the page is hidden.
//
// The game ticks at a fixed 60 Hz from an accumulator, whatever the display's rate, and
// pauses, as the window does (platform/render/frame_loop.h); every animation frame is drawn,
// but for every other one on a start screen nobody has touched for a while. The page script lays
// the canvas out (filling a portrait phone screen, letterboxed elsewhere); the canvas's CSS size is
// the engine's screen size and its pixel size the framebuffer's.
#pragma once

#include <functional>
#include <string>

#include "platform/core/engine.h"

namespace salvo::web {

struct PageOptions {
  const char* canvas = "#canvas";      // the UI's, at the device's pixels; takes the input
  const char* sceneCanvas = "#scene";  // under it, at the scene's resolution
  // After every animation frame, drawn or not: the page's own upkeep.
  std::function<void()> afterFrame;
  // The page went to the background (true) or came back; the engine is already paused or
  // resumed.
  std::function<void(bool hidden)> onHidden;
};

// Opens the context and hands the frames to the browser; returns at once. False with a
// reason when the canvas gives no WebGL 2 context or the shaders do not build.
bool startPage(Engine& engine, PageOptions options, std::string* error);

// The page's input (touch, mouse, space key), once startPage() succeeded.
InputProvider& pageInput();

}  // namespace salvo::web
