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
// A line about a run going as it should (start-up): kept and written to the log file like any
// other, but shown on the terminal only when verbose (--verbose), so a good start is quiet.
void note(const std::string& text);
void setVerbose(bool on);
bool verbose();
// Inside a sink's call: whether the line is a note, which a terminal shows only when verbose.
bool isNote();
// Lines written since the last call; kept so headless runs and tests can read them back.
std::vector<std::string> recent();
void clearRecent();

}  // namespace salvo::log
