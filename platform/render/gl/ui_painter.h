// Draws the canvas's draw list: images as anti-aliased shapes with horizontal, vertical or
// radial fills, and texts through SDL_ttf with cached glyph textures. Radial fills start at
// twelve o'clock and run clockwise; horizontal from the left, vertical from the bottom.
// Shapes: "rect", "rounded", "circle", "ring", and the icons "icon:play", "icon:pause",
// "icon:close", "icon:check", "icon:settings" (or "icon:gear"), "icon:star", "icon:shield",
// "icon:retry" (or "icon:restart"), "icon:sound", "icon:sound-off" (or "icon:mute"),
// "icon:vibration" (or "icon:vibrate"), "icon:home".
#pragma once

#include "platform/render/gl/gl_api.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/render/gl/gl_util.h"
#include "platform/render/gl/text.h"
#include "platform/ui/ui.h"

namespace salvo::gl {

class UiPainter {
 public:
  UiPainter(const std::string& contentDir, bool es);
  ~UiPainter();
  UiPainter(const UiPainter&) = delete;
  UiPainter& operator=(const UiPainter&) = delete;

  // `screen` is the size the canvas was laid out in; it is stretched over fbW x fbH pixels.
  void draw(const std::vector<UiDrawItem>& items, Vec2 screen, int fbW, int fbH);
  // The framebuffer rows (y down) the last draw() touched: [top, bottom); empty when top >=
  // bottom. Every quad counts whole, its transparent margin too.
  float drawnTop() const { return drawnTop_; }
  float drawnBottom() const { return drawnBottom_; }
  FontLibrary& fonts() { return fonts_; }
  size_t cachedTextures() const { return glyphs_.size(); }

  // Shape code the shader takes for an Image::shape ("rect" 0, "rounded" 1, ...); unknown
  // shapes are drawn rounded, named in the log once.
  int shapeCode(const std::string& shape);

 private:
  struct Glyphs {
    GLuint tex = 0;
    int w = 0, h = 0;
    long lastUsed = 0;
  };
  struct Layout {
    TextBlock block;
    long lastUsed = 0;
  };
  struct Mapping {  // canvas points -> framebuffer pixels, with the item's scale about its pivot
    float sx, sy;
    Vec2 pivot, scale;
    Vec2 apply(float x, float y) const {
      return {(pivot.x + (x - pivot.x) * scale.x) * sx, (pivot.y + (y - pivot.y) * scale.y) * sy};
    }
  };

  void drawImage(const UiDrawItem& it, const Mapping& m);
  void drawText(const UiDrawItem& it, const Mapping& m);
  const Glyphs* glyphs(const TextPiece& p, int outline);
  // A quad from canvas-point corners (x0, y0) top-left to (x1, y1), uv (0,0) at the bottom-left.
  void quad(const Mapping& m, float x0, float y0, float x1, float y1, bool flipV);
  void evict();

  Program& use(Program& p);
  // The program for one shape and fill method, built when first needed: a CPU rasteriser
  // pays for every branch a shader might take, so each draws only its own. The general
  // programs stand in when a variant will not build.
  Program& shapeProgram(int shape, int fillMethod);
  bool es_ = false;
  Program shape_, icon_, text_;
  std::map<int, std::unique_ptr<Program>> variants_;  // failed ones stay empty
  Program* current_ = nullptr;
  GLuint vao_ = 0, vbo_ = 0;
  int fbW_ = 0, fbH_ = 0;
  FontLibrary fonts_;
  std::unordered_map<std::string, Glyphs> glyphs_;
  std::unordered_map<std::string, Layout> layouts_;
  std::set<std::string> warnedShapes_;
  long frame_ = 0;
  float drawnTop_ = 0, drawnBottom_ = 0;
};

}  // namespace salvo::gl
