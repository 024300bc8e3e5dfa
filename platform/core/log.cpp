#include "platform/core/log.h"

#include <cstdio>
#include <map>

namespace salvo::log {
namespace {
std::map<int, Sink>& sinks() {
  static std::map<int, Sink> s;
  return s;
}
std::vector<std::string>& kept() {
  static std::vector<std::string> k;
  return k;
}
int nextId = 1;
bool verboseOn = false;
bool inNote = false;
}  // namespace

void setVerbose(bool on) {
  verboseOn = on;
}
bool verbose() {
  return verboseOn;
}
bool isNote() {
  return inNote;
}

int addSink(Sink sink) {
  int id = nextId++;
  sinks()[id] = std::move(sink);
  return id;
}

void removeSink(int id) {
  sinks().erase(id);
}

namespace {
// Control characters are written as escapes, so text from outside (a path, a name) can never
// start a line of its own or rewrite the terminal.
std::string escaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c >= 0x20 && c != 0x7f) {
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}
}  // namespace

void line(const std::string& raw) {
  std::string text = escaped(raw);
  auto& k = kept();
  if (k.size() > 1000) k.erase(k.begin(), k.begin() + 500);
  k.push_back(text);
  if (sinks().empty()) {
    if (!inNote || verboseOn) std::fprintf(stderr, "%s\n", text.c_str());
    return;
  }
  for (auto& [id, s] : sinks()) s(text);
}

void note(const std::string& text) {
  inNote = true;
  line(text);
  inNote = false;
}

std::vector<std::string> recent() {
  return kept();
}
void clearRecent() {
  kept().clear();
}

}  // namespace salvo::log
