#include "platform/core/json_read.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/hex.h"

namespace salvo {

using json = nlohmann::json;

namespace {

// A recursive reader that gives up (returns false) on anything it is not sure to read as the
// library does; the caller then hands the whole text to the library.
class FastReader {
 public:
  explicit FastReader(std::string_view t) : p_(t.data()), end_(t.data() + t.size()) {}

  bool document(json& out) {
    if (!value(out, 0)) return false;
    skipSpace();
    return p_ == end_;
  }

 private:
  static constexpr int kMaxDepth = 256;  // deeper is left to the library
  const char* p_;
  const char* end_;
  std::vector<json> pending_;  // elements of the arrays being read

  // The scans run on a local pointer: a char read may alias p_ itself, so a loop on the member
  // would load and store it at every byte.
  void skipSpace() {
    const char* p = p_;
    const char* const end = end_;
    while (p < end) {
      auto c = static_cast<unsigned char>(*p);
      if (c > ' ') break;  // the usual case: something to read
      if (c == ' ' || c == '\t' || c == '\r') {
        ++p;
        continue;
      }
      if (c != '\n') break;
      ++p;
      // The indentation after a line break, eight bytes at a time.
      while (std::endian::native == std::endian::little && end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        std::uint64_t other = w ^ 0x2020202020202020u;  // nonzero bytes: not a space
        if (other != 0) {
          p += std::countr_zero(other) >> 3;  // the bytes are in memory order (little-endian)
          break;
        }
        p += 8;
      }
    }
    p_ = p;
  }

  bool literal(std::string_view word) {
    if (static_cast<size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
      return false;
    p_ += word.size();
    return true;
  }

  bool value(json& out, int depth) {
    skipSpace();
    if (p_ == end_ || depth > kMaxDepth) return false;
    switch (*p_) {
      case '{':
        return object(out, depth);
      case '[':
        return array(out, depth);
      case '"': {
        std::string s;
        if (!string(s)) return false;
        out = std::move(s);
        return true;
      }
      case 't':
        out = true;
        return literal("true");
      case 'f':
        out = false;
        return literal("false");
      case 'n':
        out = nullptr;
        return literal("null");
      default:
        return number(out);
    }
  }

  bool object(json& out, int depth) {
    ++p_;  // '{'
    out = json::object();
    auto& obj = out.get_ref<json::object_t&>();
    skipSpace();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      skipSpace();
      if (p_ == end_ || *p_ != '"') return false;
      std::string key;
      if (!string(key)) return false;
      skipSpace();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      // Read straight into the member (a map's nodes stay put); a repeated key is read again
      // over the first, so the last one holds.
      json& member = obj.try_emplace(std::move(key)).first->second;
      if (!value(member, depth + 1)) return false;
      skipSpace();
      if (p_ == end_) return false;
      if (*p_ == '}') {
        ++p_;
        return true;
      }
      if (*p_++ != ',') return false;
    }
  }

  bool array(json& out, int depth) {
    ++p_;  // '['
    skipSpace();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      out = json::array();
      return true;
    }
    // The elements wait on a stack shared by every level, so the array is allocated once, at
    // its size, instead of growing.
    const size_t base = pending_.size();
    for (;;) {
      json v;
      if (!value(v, depth + 1)) return false;
      pending_.push_back(std::move(v));
      skipSpace();
      if (p_ == end_) return false;
      if (*p_ == ']') {
        ++p_;
        break;
      }
      if (*p_++ != ',') return false;
    }
    json::array_t items(
        std::make_move_iterator(pending_.begin() + static_cast<std::ptrdiff_t>(base)),
        std::make_move_iterator(pending_.end()));
    pending_.resize(base);
    out = std::move(items);
    return true;
  }

  bool string(std::string& out) {
    ++p_;  // '"'
    const char* run = p_;
    for (;;) {
      // Plain characters in one run.
      {
        const char* p = p_;
        const char* const end = end_;
        while (p < end) {
          auto b = static_cast<unsigned char>(*p);
          if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) break;
          ++p;
        }
        p_ = p;
      }
      if (p_ == end_) return false;
      auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        out.append(run, p_);
        ++p_;
        return true;
      }
      if (c < 0x20) return false;  // control bytes: the library's error
      if (c >= 0x80) {
        if (!utf8()) return false;
        continue;
      }
      if (c != '\\') {
        ++p_;
        continue;
      }
      out.append(run, p_);
      if (++p_ == end_) return false;
      switch (*p_) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u':
          if (!escapedCodePoint(out)) return false;
          break;
        default:
          return false;
      }
      run = ++p_;
    }
  }

  // Four hex digits after "\\u", p_ on the 'u'; -1 when they are not.
  long hex4(const char* at) const {
    if (end_ - at < 5) return -1;
    long v = 0;
    for (int i = 1; i <= 4; ++i) {
      int d = hexDigit(at[i]);
      if (d < 0) return -1;
      v = v * 16 + d;
    }
    return v;
  }

  // "\\uXXXX", or a surrogate pair of them, as UTF-8; p_ ends on the last hex digit. A lone
  // surrogate is the library's error.
  bool escapedCodePoint(std::string& out) {
    long cp = hex4(p_);
    if (cp < 0 || (cp >= 0xDC00 && cp <= 0xDFFF)) return false;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (end_ - p_ < 7 || p_[5] != '\\' || p_[6] != 'u') return false;
      long low = hex4(p_ + 6);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      p_ += 6;
    }
    p_ += 4;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return true;
  }

  // One well-formed UTF-8 sequence (no overlong form, no surrogate, at most U+10FFFF), kept as
  // it is, as the library keeps it; anything else is left to the library to refuse.
  bool utf8() {
    auto at = [this](std::ptrdiff_t i) {
      return end_ - p_ > i ? static_cast<unsigned char>(p_[i]) : 0u;
    };
    unsigned lead = at(0);
    unsigned lo = 0x80, hi = 0xBF;  // the second byte's range
    int n;
    if (lead >= 0xC2 && lead <= 0xDF) {
      n = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      n = 3;
      if (lead == 0xE0) lo = 0xA0;
      if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      n = 4;
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (at(1) < lo || at(1) > hi) return false;
    for (int i = 2; i < n; ++i)
      if (at(i) < 0x80 || at(i) > 0xBF) return false;
    p_ += n;
    return true;
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, read as the library reads it: integers as
  // signed (with a minus) or unsigned, anything with a fraction or exponent by strtod.
  bool number(json& out) {
    const char* start = p_;
    bool negative = p_ < end_ && *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_ || !digit(*p_)) return false;
    if (*p_ == '0')
      ++p_;
    else
      while (p_ < end_ && digit(*p_)) ++p_;
    const char* intEnd = p_;
    bool isFloat = false;
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ < end_ && digit(*p_)) ++p_;
      isFloat = true;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ < end_ && digit(*p_)) ++p_;
      isFloat = true;
    }
    if (!isFloat) {
      const char* d = start + (negative ? 1 : 0);
      if (intEnd - d > 18) return false;  // may not fit: the library decides
      std::uint64_t v = 0;
      for (; d < intEnd; ++d) v = v * 10 + static_cast<std::uint64_t>(*d - '0');
      if (negative)
        out = -static_cast<std::int64_t>(v);
      else
        out = v;
      return true;
    }
#if defined(__cpp_lib_to_chars)
    // Correctly rounded, as strtod is, without its copy and locale; out of range goes on below.
    double quick = 0;
    auto [end, ec] = std::from_chars(start, p_, quick);
    if (ec == std::errc{} && end == p_) {
      out = quick;
      return true;
    }
#endif
    char buf[64];
    auto n = static_cast<size_t>(p_ - start);
    if (n >= sizeof buf) return false;
    std::string_view(start, n).copy(buf, n);
    buf[n] = '\0';
    char* stop = nullptr;
    double v = std::strtod(buf, &stop);
    // Another locale's decimal point, or out of range: the library copes, or says so.
    if (stop != buf + n || !std::isfinite(v)) return false;
    out = v;
    return true;
  }
};

}  // namespace

json parseJson(std::string_view text) {
  json out;
  if (FastReader(text).document(out)) return out;
  return json::parse(text.begin(), text.end());
}

}  // namespace salvo
