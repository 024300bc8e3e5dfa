// The diagnostic log. Every line goes to each installed sink (stderr and the log file by
// default; tests add a recording sink).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace salvo::log {

using Sink = std::function<void(const std::string& line)>;

// Returns an id for removeSink.
int addSink(Sink sink);
void removeSink(int id);
// With no sink installed lines go to stderr. Control characters (a newline too) are written
// as escapes ("\n", "\x1b"): one call is always one line.
void line(const std::string& text);
// Lines written since the last call; kept so headless runs and tests can read them back.
std::vector<std::string> recent();
void clearRecent();

}  // namespace salvo::log
