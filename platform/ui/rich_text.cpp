// Rich text as the labels write it: font, colour, size and bold tags, nested by stacks.
#include <cctype>
#include <cstdlib>
#include <string_view>

#include "platform/core/hex.h"
#include "platform/ui/ui.h"

namespace salvo {
namespace {

// The cast to unsigned char matters because tolower is undefined for negative values, which a
// plain char can hold for non-ASCII bytes.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Strips outer blanks, then one pair of matching quotes. Unmatched quotes stay, and a lone quote
// character is kept because the size check needs two. Blanks inside the quotes survive.
std::string_view unquote(std::string_view s) {
  s = trim(s);
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
    s = s.substr(1, s.size() - 2);
  return s;
}

// Leaves out untouched when it returns false. A '#' value needs six or eight hex digits, and with
// six the alpha keeps its preset 1: "#ff8000" gives 255/255 = 1, 128/255 = about 0.5, and 0. Other
// values are looked up by name regardless of case.
bool parseColor(std::string_view v, Color& out) {
  v = unquote(v);
  if (!v.empty() && v.front() == '#') {
    v.remove_prefix(1);
    if (v.size() != 6 && v.size() != 8) return false;
    float ch[4] = {1, 1, 1, 1};
    for (size_t i = 0; i < v.size() / 2; ++i) {
      int hi = hexDigit(v[2 * i]), lo = hexDigit(v[2 * i + 1]);
      if (hi < 0 || lo < 0) return false;
      ch[i] = static_cast<float>(hi * 16 + lo) / 255.0f;
    }
    out = {ch[0], ch[1], ch[2], ch[3]};
    return true;
  }
  struct Named {
    const char* name;
    Color c;
  };
  static const Named named[] = {{"white", {1, 1, 1, 1}},     {"black", {0, 0, 0, 1}},
                                {"red", {1, 0, 0, 1}},       {"green", {0, 1, 0, 1}},
                                {"blue", {0, 0, 1, 1}},      {"yellow", {1, 1, 0, 1}},
                                {"orange", {1, 0.5f, 0, 1}}, {"purple", {0.63f, 0.13f, 0.94f, 1}}};
  std::string n = lower(v);
  for (const auto& e : named)
    if (n == e.name) {
      out = e.c;
      return true;
    }
  return false;
}

// "N%" -> relative scale, "N" -> absolute reference pixels.
bool parseSize(std::string_view v, float& scale, float& px) {
  v = unquote(v);
  bool percent = !v.empty() && v.back() == '%';
  if (percent) v.remove_suffix(1);
  // Signed values count as unreadable, so a relative form such as "+10" is rejected instead of
  // being taken as an absolute 10.
  if (v.empty() || v.front() == '+' || v.front() == '-') return false;
  std::string num(v);
  char* end = nullptr;
  float f = std::strtof(num.c_str(), &end);
  // The whole string must be consumed: "12abc" fails, and so does "50 %", whose blank remains once
  // the percent sign is gone.
  if (end != num.c_str() + num.size() || f < 0) return false;
  // Exactly one of the two outputs departs from its neutral value: "50%" gives scale 0.5 and px 0,
  // "48" gives scale 1 and px 48.
  if (percent) {
    scale = f / 100.0f;
    px = 0;
  } else {
    scale = 1;
    px = f;
  }
  return true;
}

// A name starts with a letter, which keeps text such as "<3>" literal.
bool isTagName(std::string_view n) {
  if (n.empty() || !std::isalpha(static_cast<unsigned char>(n.front()))) return false;
  for (char ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '-' && ch != '_') return false;
  return true;
}

// The colour value counts only when both runs have one. The text is not compared, since this
// decides whether two pieces may be joined.
bool sameStyle(const TextRun& a, const TextRun& b) {
  return a.font == b.font && a.hasColor == b.hasColor && (!a.hasColor || a.color == b.color) &&
         a.sizeScale == b.sizeScale && a.sizePx == b.sizePx && a.bold == b.bold;
}

}  // namespace

// Scans for tags while literalFrom marks the start of text not yet emitted. "a<b>c</b>d" gives
// three runs: a, c in bold, d. Each attribute has its own stack, so tags of different kinds may
// overlap without having to close in order.
std::vector<TextRun> parseRichText(const std::string& text, const std::string& defaultFont) {
  std::vector<TextRun> runs;
  // Each stack starts with the default style at the bottom. Closing tags never pop that entry, so
  // back() is valid however many stray closing tags the text holds.
  std::vector<std::string> fonts{defaultFont};
  std::vector<std::pair<bool, Color>> colors{{false, Color{}}};
  std::vector<std::pair<float, float>> sizes{{1.0f, 0.0f}};
  int bold = 0;

  auto style = [&] {
    TextRun r;
    r.font = fonts.back();
    r.hasColor = colors.back().first;
    r.color = colors.back().second;
    r.sizeScale = sizes.back().first;
    r.sizePx = sizes.back().second;
    r.bold = bold > 0;
    return r;
  };
  // Neighbouring pieces of equal style are joined, so a dropped unknown tag does not split a run:
  // "a<x>b" becomes the single run "ab".
  auto emit = [&](std::string_view s) {
    if (s.empty()) return;
    TextRun r = style();
    if (!runs.empty() && sameStyle(runs.back(), r)) {
      runs.back().text += s;
    } else {
      r.text = std::string(s);
      runs.push_back(std::move(r));
    }
  };

  size_t i = 0, literalFrom = 0;
  while (i < text.size()) {
    if (text[i] != '<') {
      ++i;
      continue;
    }
    size_t close = text.find('>', i + 1);
    // literalFrom is left where it was, so the final emit picks up the unclosed '<' and what
    // follows.
    if (close == std::string::npos) break;  // the rest is literal
    std::string_view body(text.data() + i + 1, close - i - 1);
    bool closing = !body.empty() && body.front() == '/';
    if (closing) body.remove_prefix(1);
    size_t eq = body.find('=');
    std::string name = lower(trim(body.substr(0, eq)));
    std::string_view value =
        eq == std::string_view::npos ? std::string_view{} : body.substr(eq + 1);
    if (!isTagName(name)) {
      // Only one character is skipped, because the rejected body may hold a real tag: in "<<b>"
      // the second '<' still opens bold. The skipped '<' remains part of the pending literal text.
      ++i;  // "a < b": not a tag
      continue;
    }
    // Pending text must go out before the stacks change, or it would take the style of the tag
    // that follows it.
    emit(std::string_view(text.data() + literalFrom, i - literalFrom));
    if (name == "font") {
      if (closing) {
        if (fonts.size() > 1) fonts.pop_back();
      } else {
        std::string_view f = unquote(value);
        fonts.push_back(f.empty() ? defaultFont : std::string(f));
      }
    } else if (name == "color") {
      if (closing) {
        if (colors.size() > 1) colors.pop_back();
      } else {
        Color c;
        // An unreadable colour still opens a level, so its closing tag stays paired.
        colors.push_back(parseColor(value, c) ? std::pair{true, c} : colors.back());
      }
    } else if (name == "size") {
      if (closing) {
        if (sizes.size() > 1) sizes.pop_back();
      } else {
        float scale = 1, px = 0;
        // The new entry replaces the current size and is not multiplied into it: 50% inside 50% is
        // still 0.5. An unreadable size repeats the current one so that its closing tag has a
        // level to pop.
        sizes.push_back(parseSize(value, scale, px) ? std::pair{scale, px} : sizes.back());
      }
    } else if (name == "b") {
      // A depth counter is enough for bold; it stops at zero so that an extra closing tag cannot
      // cancel a later opening one.
      bold = closing ? (bold > 0 ? bold - 1 : 0) : bold + 1;
    } else if (name == "br" && !closing) {
      emit("\n");
    }
    // Both positions move past the '>', which removes the tag from the output whether or not its
    // name was known.
    i = literalFrom = close + 1;
  }
  emit(std::string_view(text.data() + literalFrom, text.size() - literalFrom));
  return runs;
}

// The default font can be empty because only the run texts are used. A <br> tag comes out as a
// newline.
std::string plainText(const std::string& rich) {
  std::string out;
  for (const auto& r : parseRichText(rich, "")) out += r.text;
  return out;
}

}  // namespace salvo
