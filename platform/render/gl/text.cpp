#include "platform/render/gl/text.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/core/log.h"

#ifndef __EMSCRIPTEN__
#include <fontconfig/fontconfig.h>
#endif

namespace salvo::gl {

namespace {

#ifdef __EMSCRIPTEN__
// The page packs each font of the map under its "file" name here (cmake/web.cmake).
constexpr const char* kBundledFonts = "/fonts";
#else
// The installed font of a family and style, through fontconfig; "" when the system has no
// font of that family (fontconfig would offer another one: it is taken only when anyFamily,
// as for a generic name such as "sans-serif").
std::string fontconfigFile(const std::string& family, const std::string& style,
                           bool anyFamily = false) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  if (!style.empty())
    FcPatternAddString(pattern, FC_STYLE, reinterpret_cast<const FcChar8*>(style.c_str()));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  std::string file;
  if (match) {
    bool sameFamily = anyFamily;
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
      if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family.c_str())) == 0)
        sameFamily = true;
    FcChar8* path = nullptr;
    if (sameFamily && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch)
      file = reinterpret_cast<const char*>(path);
    FcPatternDestroy(match);
  }
  return file;
}
#endif

}  // namespace

FontLibrary::FontLibrary(const std::string& contentDir) : contentDir_(contentDir) {
  if (!TTF_WasInit()) {
    if (TTF_Init() != 0) {
      log::line(std::string("text: font rendering unavailable: ") + TTF_GetError());
      return;
    }
    ttfOwned_ = true;
  }
  const std::string file = contentDir + "/fonts.json";
  std::ifstream in(file);
  if (!in) {
    warnOnce("map:" + file, file + ": font map missing; every text uses the built-in default face");
  } else {
    try {
      nlohmann::json j = nlohmann::json::parse(in);
      if (!j.is_object()) throw std::runtime_error("expected an object of font name -> font");
      for (auto it = j.begin(); it != j.end(); ++it) {
        std::string where = file + ": /" + it.key();
        files_[it.key()] = resolve(it.value(), where);  // "": said, takes the default
      }
    } catch (const std::exception& e) {
      warnOnce("map:" + file + e.what(), file + ": font map not read (" + e.what() +
                                             "); every text uses the built-in default face");
    }
  }
  if (files_[kDefaultName].empty()) {
#ifdef __EMSCRIPTEN__
    files_[kDefaultName] = std::string(kBundledFonts) + "/NotoSansDisplay-Bold.ttf";
#else
    std::string f = fontconfigFile("Noto Sans Display", "Bold");
    files_[kDefaultName] = f.empty() ? fontconfigFile("sans-serif", "Bold", true) : f;
#endif
  }
}

std::string FontLibrary::resolve(const nlohmann::json& entry, const std::string& where) {
  // A file, absolute or in the content folder.
  if (entry.is_string()) {
    std::string f = entry.get<std::string>();
    if (!f.empty() && f.front() != '/') f = contentDir_ + "/" + f;
    return f;
  }
  auto text = [&](const char* key) {
    auto it = entry.is_object() ? entry.find(key) : entry.end();
    return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  std::string family = text("family"), style = text("style"), bundled = text("file");
  if (family.empty() || bundled.empty() || bundled.find('/') != std::string::npos) {
    warnOnce("entry:" + where, where + ": expected {\"family\": ..., \"style\": ..., " +
                                   "\"file\": a file name}; entry skipped");
    return "";
  }
#ifdef __EMSCRIPTEN__
  return std::string(kBundledFonts) + "/" + bundled;
#else
  std::string f = fontconfigFile(family, style);
  if (f.empty())
    warnOnce("family:" + where, where + ": no font of the family \"" + family + "\" (" +
                                    (style.empty() ? "any style" : style) +
                                    ") is installed; its texts use the default face");
  return f;
#endif
}

FontLibrary::~FontLibrary() {
  // Faces have to be closed while SDL_ttf is still running, so this comes before TTF_Quit.
  for (auto& [k, f] : open_)
    if (f) TTF_CloseFont(f);
  if (ttfOwned_) TTF_Quit();
}

// Repeats are judged by key, not by line, so the prefixes "name:" and "file:" let two different
// problems with one font both reach the log.
void FontLibrary::warnOnce(const std::string& key, const std::string& line) {
  // Every screenshot makes a renderer of its own; the log hears of a name once.
  static std::mutex m;
  static std::set<std::string> warned;
  std::lock_guard<std::mutex> lock(m);
  if (warned.insert(key).second) log::line(line);
}

// A file that fails once goes into badFiles_ and is not tried again at any size by this instance.
// The result belongs to open_, so callers must not close it.
TTF_Font* FontLibrary::open(const std::string& file, int px) {
  if (!TTF_WasInit() || badFiles_.count(file)) return nullptr;
  auto key = std::make_pair(file, px);
  auto it = open_.find(key);
  if (it != open_.end()) return it->second;
  TTF_Font* f = TTF_OpenFont(file.c_str(), px);
  if (!f) {
    badFiles_.insert(file);
    return nullptr;
  }
  TTF_SetFontHinting(f, TTF_HINTING_LIGHT);
  open_[key] = f;
  return f;
}

std::string FontLibrary::fileFor(const std::string& name) {
  auto it = files_.find(name);
  if (it == files_.end()) {
    warnOnce("name:" + name,
             "text: unknown font \"" + name + "\"; using \"" + std::string(kDefaultName) + "\"");
    it = files_.find(kDefaultName);
  } else if (it->second.empty()) {
    it = files_.find(kDefaultName);  // its map entry was said to be unusable
  } else if (name != kDefaultName && !open(it->second, 16)) {
    warnOnce("file:" + name, "text: font \"" + name + "\": file \"" + it->second +
                                 "\" cannot be opened; using \"" + std::string(kDefaultName) +
                                 "\"");
    it = files_.find(kDefaultName);
  }
  if (!open(it->second, 16)) {
    warnOnce("default", "text: default font file \"" + it->second +
                            "\" cannot be opened; texts are not drawn");
    return "";
  }
  return it->second;
}

TTF_Font* FontLibrary::face(const std::string& name, int px) {
  std::string file = fileFor(name);
  if (file.empty()) return nullptr;
  // A request for 900 pixels gets the 512 face; TextPiece::px still holds the size asked for.
  return open(file, std::clamp(px, 4, 512));
}

namespace {

// A word, a stretch of spaces, or a line break, in one style.
struct Atom {
  std::string text;
  // Points into the caller's runs, which must stay in place while the atoms are used.
  const TextRun* run;
  bool space = false, newline = false;
};

// "Hi  you\r\nOK" gives "Hi", two spaces, "you", a break and "OK"; dropping '\r' makes CRLF one
// break. Atoms do not cross runs, so a word whose style changes midway becomes two atoms and may
// wrap between them.
std::vector<Atom> atoms(const std::vector<TextRun>& runs) {
  std::vector<Atom> out;
  for (const TextRun& r : runs) {
    size_t i = 0;
    while (i < r.text.size()) {
      char ch = r.text[i];
      if (ch == '\n') {
        out.push_back({"", &r, false, true});
        ++i;
        continue;
      }
      if (ch == '\r') {
        ++i;
        continue;
      }
      bool sp = ch == ' ' || ch == '\t';
      size_t j = i;
      while (j < r.text.size() && r.text[j] != '\n' && r.text[j] != '\r' &&
             ((r.text[j] == ' ' || r.text[j] == '\t') == sp))
        ++j;
      out.push_back({r.text.substr(i, j - i), &r, sp, false});
      i = j;
    }
  }
  return out;
}

// Sets the style first because the face is shared and bold changes the width. A null face, empty
// text or a failed measurement counts as zero wide.
int measure(TTF_Font* f, bool bold, const std::string& s) {
  if (!f || s.empty()) return 0;
  TTF_SetFontStyle(f, bold ? TTF_STYLE_BOLD : TTF_STYLE_NORMAL);
  int w = 0, h = 0;
  if (TTF_SizeUTF8(f, s.c_str(), &w, &h) != 0) return 0;
  return w;
}

struct Line {
  std::vector<TextPiece> pieces;
  float width = 0;
  int ascent = 0, descent = 0;  // descent negative, as SDL_ttf gives it
};

}  // namespace

TextBlock layoutText(FontLibrary& fonts, const std::vector<TextRun>& runs, const TextStyle& st) {
  TextBlock block;
  TTF_Font* baseFont = fonts.face(st.font, static_cast<int>(std::lround(st.sizePx)));
  if (!baseFont) return block;

  std::vector<Line> lines(1);
  auto styleOf = [&](const TextRun& r, TextPiece& p) {
    // A run's own size is in reference pixels: size 20 with refToPx 1.5 gives 30. A run without
    // one takes the label's size, so 32 with sizeScale 0.5 gives 16.
    float px = (r.sizePx > 0 ? r.sizePx * st.refToPx : st.sizePx) * r.sizeScale;
    p.px = std::max(1, static_cast<int>(std::lround(px)));
    p.file = fonts.fileFor(r.font);
    p.font = fonts.face(r.font, p.px);
    p.bold = r.bold;
    p.hasColor = r.hasColor;
    p.color = r.color;
  };
  auto sameStyle = [](const TextPiece& a, const TextPiece& b) {
    // Comparing pointers is enough for file and size, since the library keeps one face for each
    // pair.
    return a.font == b.font && a.bold == b.bold && a.hasColor == b.hasColor &&
           (!a.hasColor || a.color == b.color);
  };
  float x = 0;
  for (const Atom& a : atoms(runs)) {
    if (a.newline) {
      lines.emplace_back();
      x = 0;
      continue;
    }
    TextPiece p;
    styleOf(*a.run, p);
    if (!p.font) continue;
    float w = static_cast<float>(measure(p.font, p.bold, a.text));
    Line* line = &lines.back();
    // The half pixel absorbs rounding: with wrapWidth 200 and x at 150, a word of 50 stays and one
    // of 51 wraps. A word too wide for an empty line is placed there and overflows.
    if (st.wrapWidth > 0 && !a.space && !line->pieces.empty() && x + w > st.wrapWidth + 0.5f) {
      // Trailing spaces do not count against the line that is ending.
      while (!line->pieces.empty() &&
             line->pieces.back().text.find_first_not_of(" \t") == std::string::npos)
        line->pieces.pop_back();
      lines.emplace_back();
      line = &lines.back();
      x = 0;
    }
    // When wrapping, spaces at the start of a later line are dropped, after an explicit '\n' as
    // well.
    if (a.space && line->pieces.empty() && lines.size() > 1 && st.wrapWidth > 0) continue;
    if (!line->pieces.empty() && sameStyle(line->pieces.back(), p)) {
      line->pieces.back().text += a.text;
    } else {
      p.text = a.text;
      line->pieces.push_back(std::move(p));
    }
    x += w;
  }

  // Measure the merged pieces (kerning across words), place them on baselines.
  float y = 0;
  int baseAscent = TTF_FontAscent(baseFont), baseDescent = TTF_FontDescent(baseFont);
  for (Line& line : lines) {
    line.ascent = 0;
    line.descent = 0;
    float lx = 0;
    for (TextPiece& p : line.pieces) {
      p.w = static_cast<float>(measure(p.font, p.bold, p.text));
      p.h = static_cast<float>(TTF_FontHeight(p.font));
      p.x = lx;
      lx += p.w;
      line.ascent = std::max(line.ascent, TTF_FontAscent(p.font));
      // Descents are negative, so the minimum is the deepest.
      line.descent = std::min(line.descent, TTF_FontDescent(p.font));
    }
    // Trailing spaces take no room in the alignment.
    float trailing = 0;
    if (!line.pieces.empty()) {
      const TextPiece& last = line.pieces.back();
      // For a piece of spaces only, find_last_not_of returns npos and npos + 1 wraps to 0, so
      // trimmed is empty and the whole piece counts as trailing.
      std::string trimmed = last.text.substr(0, last.text.find_last_not_of(" \t") + 1);
      if (trimmed.size() != last.text.size())
        trailing = last.w - static_cast<float>(measure(last.font, last.bold, trimmed));
    }
    line.width = lx - trailing;
    // A blank line takes its height from the label's own font.
    if (line.pieces.empty()) {
      line.ascent = baseAscent;
      line.descent = baseDescent;
    }
    // Shares one baseline: in a line of ascent 30, a piece of ascent 20 starts 10 pixels lower.
    for (TextPiece& p : line.pieces)
      p.y = y + static_cast<float>(line.ascent - TTF_FontAscent(p.font));
    y += static_cast<float>(line.ascent - line.descent);
    block.width = std::max(block.width, line.width);
  }
  block.height = y;
  for (Line& line : lines) {
    float off = 0;
    if (st.align == "center")
      off = (block.width - line.width) * 0.5f;
    else if (st.align == "right")
      off = block.width - line.width;
    for (TextPiece& p : line.pieces) {
      p.x += off;
      // Pieces of spaces are dropped only now, after their widths have moved the pieces behind
      // them.
      if (p.text.find_first_not_of(" \t") != std::string::npos)
        block.pieces.push_back(std::move(p));
    }
  }
  return block;
}

}  // namespace salvo::gl
