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
}  // namespace

int addSink(Sink sink) {
  int id = nextId++;
  sinks()[id] = std::move(sink);
  return id;
}

void removeSink(int id) {
  sinks().erase(id);
}

void line(const std::string& text) {
  auto& k = kept();
  if (k.size() > 1000) k.erase(k.begin(), k.begin() + 500);
  k.push_back(text);
  if (sinks().empty()) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return;
  }
  for (auto& [id, s] : sinks()) s(text);
}

std::vector<std::string> recent() {
  return kept();
}
void clearRecent() {
  kept().clear();
}

}  // namespace salvo::log
