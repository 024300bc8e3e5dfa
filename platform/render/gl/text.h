// Fonts by the names the labels use, and the layout of rich text into lines of pieces that
// each rasterise in one go. content/fonts.json maps a name to a font by family:
//   {"NotoSansDisplay-Bold SDF": {"family": "Noto Sans Display", "style": "Bold",
//                                 "file": "NotoSansDisplay-Bold.ttf"}, ...}
// found through fontconfig on the desktop; the web page packs the same font under "file".
// A name may also map to a font file (relative files are taken from the content folder). An
// unknown name, a family not installed or a file that will not open falls back to the default
// face, with one log line per name in the process.
#pragma once

#include <SDL2/SDL_ttf.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/math.h"
#include "platform/ui/ui.h"

namespace salvo::gl {

class FontLibrary {
 public:
  static constexpr const char* kDefaultName = "NotoSansDisplay-Bold SDF";

  explicit FontLibrary(const std::string& contentDir);
  ~FontLibrary();
  FontLibrary(const FontLibrary&) = delete;
  FontLibrary& operator=(const FontLibrary&) = delete;

  // The face for a name at a pixel size; nullptr only when not even the default opens.
  TTF_Font* face(const std::string& name, int px);
  // The file a name resolves to after the fallbacks ("" when there is none).
  std::string fileFor(const std::string& name);
  bool known(const std::string& name) const { return files_.count(name) > 0; }

 private:
  TTF_Font* open(const std::string& file, int px);
  // The file of one map entry; "" (said once) when it has none.
  std::string resolve(const nlohmann::json& entry, const std::string& where);
  void warnOnce(const std::string& key, const std::string& line);

  std::string contentDir_;
  std::map<std::string, std::string> files_;
  std::set<std::string> badFiles_;
  std::map<std::pair<std::string, int>, TTF_Font*> open_;
  bool ttfOwned_ = false;
};

// One piece of a laid-out text: a stretch of one style on one line.
struct TextPiece {
  std::string text;
  std::string file;  // font file, for the glyph cache key
  TTF_Font* font = nullptr;
  int px = 0;
  bool bold = false;
  bool hasColor = false;
  Color color;
  float x = 0, y = 0;  // top-left, pixels from the block's top-left
  float w = 0, h = 0;
};

struct TextBlock {
  std::vector<TextPiece> pieces;
  float width = 0, height = 0;
};

struct TextStyle {
  std::string font;     // the label's font
  float sizePx = 32;    // the label's size in target pixels
  float refToPx = 1;    // target pixels per reference pixel (for <size=N>)
  float wrapWidth = 0;  // 0: no wrapping
  std::string align = "center";
};

// Lines break at '\n' and, when wrapWidth > 0, between words that would pass it.
TextBlock layoutText(FontLibrary& fonts, const std::vector<TextRun>& runs, const TextStyle& st);

}  // namespace salvo::gl
