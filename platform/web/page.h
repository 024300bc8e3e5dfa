// The game as a browser page: two WebGL 2 contexts (the scene's canvas and the UI's), frames
// called back by the browser instead of a blocking loop, input fed by the page script
// (app/web/page.js), and the game paused while the page is hidden.
//
// The game ticks at a fixed 60 Hz from an accumulator, whatever the display's rate, and
// pauses, as the window does (platform/render/frame_loop.h); every animation frame is drawn,
// but for every other one on a start screen nobody has touched for a while. The page script lays
// the stage out (filling a portrait phone screen, letterboxed elsewhere); the stage's CSS size
// is the engine's screen size, and times the device's pixel ratio the UI's framebuffer size.
#pragma once

#include <functional>
#include <string>

#include "platform/core/engine.h"

namespace salvo::web {

struct PageOptions {
  // The stage takes the input and holds the two canvases: the scene's at the scene's
  // resolution, and the UI's above it at the device's pixels, over the rows its items cover.
  const char* stage = "#stage";
  const char* canvas = "#canvas";
  const char* sceneCanvas = "#scene";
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
