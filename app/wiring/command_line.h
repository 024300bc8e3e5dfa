// Reading the programs' command lines strictly: "--name value" and "--name=value" alike, and a
// number only when the whole value is one ("10abc", "1e99" for a count, " 5" are refused, not
// read as 10, 1 or 5).
#pragma once

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace salvo::cli {

// "--name=value" as its name and value; any other argument as it stands, with no value.
struct Option {
  std::string name;
  std::optional<std::string> value;
};
inline Option splitOption(const std::string& arg) {
  size_t eq = arg.find('=');
  if (arg.rfind("--", 0) != 0 || eq == std::string::npos) return {arg, std::nullopt};
  return {arg.substr(0, eq), arg.substr(eq + 1)};
}

// The whole of `text` as a T, or nothing when it is empty, has anything left over, or does
// not fit in a T.
template <class T>
std::optional<T> wholeNumber(std::string_view text) {
  T v{};
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, v);
  if (text.empty() || ec != std::errc() || p != end) return std::nullopt;
  return v;
}

// The whole of `text` as a finite number ("nan" and "inf" are refused).
inline std::optional<double> realNumber(std::string_view text) {
  double v = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, v);
  if (text.empty() || ec != std::errc() || p != end || !std::isfinite(v)) return std::nullopt;
  return v;
}

// What a refusal says: `--frames takes a whole number, not "10abc"`.
inline std::string refusal(const std::string& option, const std::string& takes,
                           const std::string& value) {
  return option + " takes " + takes + ", not \"" + value + "\"";
}

}  // namespace salvo::cli
