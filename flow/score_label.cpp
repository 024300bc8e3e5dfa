/*
 * Reads a score back from a label's text.
 */
#include "flow/score_label.h"

#include <charconv>
#include <string>

#include "platform/core/log.h"
#include "platform/ui/ui.h"

namespace salvo {

int parseScore(const TextLabel* label) {
  if (!label) return 0;
  const std::string& s = label->text;
  int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The end check rejects trailing text such as "12a"; empty text or a value too big for int sets
  // ec.
  if (ec != std::errc() || end != s.data() + s.size()) {
    log::line("score label \"" + label->gameObject().path() + "\" holds \"" + s +
              "\", not a decimal integer; counted as 0");
    return 0;
  }
  return v;
}

}  // namespace salvo
