// The content reader gives the library parser's tree, number kinds and errors, for every
// shape of text, and for every file the game ships.
#include "platform/core/json_read.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace salvo {
namespace {

using nlohmann::json;

// Same tree, down to each number's kind and bits.
bool same(const json& a, const json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it)
      if (!b.contains(it.key()) || !same(*it, b.at(it.key()))) return false;
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (!same(a[i], b[i])) return false;
    return true;
  }
  if (a.is_number_float())
    return std::memcmp(&a.get_ref<const double&>(), &b.get_ref<const double&>(), sizeof(double)) ==
           0;
  return a == b;
}

std::string outcome(std::string_view text, bool fast) {
  try {
    json j = fast ? parseJson(text) : json::parse(text.begin(), text.end());
    return j.dump() + " type " + std::to_string(static_cast<int>(j.type()));
  } catch (const json::exception& e) {
    return std::string("error ") + e.what();
  }
}

TEST(JsonRead, MatchesTheLibraryOnEveryShape) {
  const char* cases[] = {
      "{}", "[]", " {\"a\": [1, -2, 3.5, -0, 0, 1e5, 1E-3, -1.25e+2, true, false, null]}\n",
      "{\"a\":1,\"a\":2}",  // a repeated key: the last holds
      "{\"a\":{\"b\":[1]},\"c\":0,\"a\":[2, {\"d\":3}],\"c\":\"x\"}",
      "\"\\n\\t\\\"\\\\\\/\\b\\f\\r\"", "\"\\u00b7 \\u0041\\u20AC\\uffff\\u0000x\"",
      "\"\\ud83d\\ude00\"", "\"\\ud83d\"",
      "\"\\uD83D\\uDE00 \\u007f\\u0080\\u07FF\\u0800\\uDBFF\\uDFFF\"", "\"\\ud83d\\u0041\"",
      "\"\\ud83d\\n\"", "\"\\udc00\"", "\"\\u12g4\"", "\"\\u12\"", "\"\\x\"", "\"\xc3\xa9\"",
      "\"\xc3\"",  // UTF-8, whole and cut
      "{\"\xe2\x80\x94 \xc3\x97\":\"\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf\xed\x9f\xbf\"}",
      "\"\xc0\x80\"",          // overlong
      "\"\xe0\x9f\xbf\"",      // overlong, three bytes
      "\"\xed\xa0\x80\"",      // a surrogate
      "\"\xf0\x8f\xbf\xbf\"",  // overlong, four bytes
      "\"\xf4\x90\x80\x80\"",  // beyond U+10FFFF
      "\"\xf5\x80\x80\x80\"",
      "\"\x80\"",      // a lone continuation byte
      "\"\xe2\x82\"",  // cut short
      "\"\xe2\x82x\"",
      "\xc3\xa9",  // outside a string
      "123456789012345678", "-123456789012345678", "12345678901234567890", "-9223372036854775808",
      "18446744073709551616", "1e999", "-0.0", "0.1", "3.14159265358979323846",
      "1.7976931348623157e308", "4.9e-324",
      "[2.2250738585072011e-308, 1e-400, 0.30000000000000004, 123.456e-7, -5E+0]",
      "[[1, [2, 3], []], [], [[]], {\"a\": [4, [5]]}, 6]", "01", "1.", ".5", "-", "[1e]", "[1,]",
      "{\"a\":}", "{\"a\" 1}", "{\"a\":1,}", "{1:2}", "", "  ", "[1] x", "tru", "nul", "\"abc",
      "\"a\x01\"", "[[[[{\"b\":{\"c\":[{}]}}]]]]",
      // Indentation of every length after line breaks, tabs and CRs among it.
      ("{\n        \"a\":\n         [1,\n\t 2,\r\n                3,\n       \t  4]\n"
       "                 }\n        "),
      "[\n        \n                 x]"};
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    EXPECT_EQ(outcome(c, true), outcome(c, false));
    try {
      EXPECT_TRUE(same(parseJson(c), json::parse(c)));
    } catch (const json::exception&) {
    }
  }
  // Deeper than the reader goes itself: still the library's tree.
  std::string deep = std::string(300, '[') + std::string(300, ']');
  EXPECT_EQ(outcome(deep, true), outcome(deep, false));
}

TEST(JsonRead, ReadsEveryContentFileAsTheLibraryDoes) {
  int files = 0;
  for (const auto& f : std::filesystem::recursive_directory_iterator(SALVO_CONTENT_DIR)) {
    if (f.path().extension() != ".json") continue;
    std::ifstream in(f.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    SCOPED_TRACE(f.path().string());
    EXPECT_TRUE(same(parseJson(ss.str()), json::parse(ss.str())));
    ++files;
  }
  EXPECT_GT(files, 100);
}

}  // namespace
}  // namespace salvo
