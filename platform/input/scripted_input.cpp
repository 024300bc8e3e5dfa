#include "platform/input/scripted_input.h"

#include <algorithm>
#include <stdexcept>

#include "platform/core/file_read.h"
#include "platform/core/log.h"

namespace salvo {

void ScriptedInput::add(Step s) {
  lastFrame_ = std::max(lastFrame_, s.frame);
  // Stable by frame: steps of one frame keep their order.
  auto it = std::upper_bound(steps_.begin() + static_cast<long>(next_), steps_.end(), s.frame,
                             [](long f, const Step& st) { return f < st.frame; });
  steps_.insert(it, std::move(s));
}

void ScriptedInput::load(const nlohmann::json& steps, const std::string& source) {
  auto bad = [&](size_t i, const std::string& what) {
    throw std::runtime_error(source + ": /" + std::to_string(i) + ": expected " + what);
  };
  if (!steps.is_array()) throw std::runtime_error(source + ": /: expected an array of steps");
  for (size_t i = 0; i < steps.size(); ++i) {
    const auto& st = steps[i];
    if (!st.is_object() || !st.contains("frame") || !st["frame"].is_number_integer() ||
        st["frame"].get<long>() < 0)
      bad(i, "a step object with a \"frame\" number of 0 or more");
    Step s;
    s.frame = st["frame"].get<long>();
    int actions = 0;
    for (auto& [k, v] : st.items()) {
      if (k == "frame" || k == "comment") continue;
      ++actions;
      s.action = k;
      s.value = v;
    }
    if (actions != 1) bad(i, "exactly one action besides \"frame\"");
    if (s.action == "hold" && !s.value.is_boolean()) bad(i, "\"hold\": true or false");
    if (s.action == "pointer" && !(s.value.is_array() && s.value.size() == 2 &&
                                   s.value[0].is_number() && s.value[1].is_number()))
      bad(i, "\"pointer\": [x, y]");
    if (s.action == "click" && !s.value.is_string()) bad(i, "\"click\": an object path");
    if (s.action != "hold" && s.action != "pointer" && s.action != "click" &&
        !handlers_.count(s.action)) {
      std::string known = "\"hold\", \"pointer\", \"click\"";
      for (const auto& h : handlers_) known += ", \"" + h.first + "\"";
      bad(i, "an action of " + known + ", found \"" + s.action + "\"");
    }
    if (auto c = checks_.find(s.action); c != checks_.end() && !c->second.accepts(s.value))
      bad(i, "\"" + s.action + "\": " + c->second.expected);
    add(std::move(s));
  }
}

void ScriptedInput::loadFile(const std::string& file) {
  // A recording of a long session of pointer moves runs to some megabytes an hour.
  constexpr size_t kMaxScriptBytes = size_t{256} << 20;
  std::string text, expected;
  if (!readRegularFile(file, kMaxScriptBytes, text, expected))
    throw std::runtime_error(file + ": /: expected " + expected);
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {  // syntax, or a number beyond a double
    throw std::runtime_error(file + ": /: expected valid JSON (" + e.what() + ")");
  }
  load(j, file);
}

void ScriptedInput::sample(long frame, InputState& out) {
  while (next_ < steps_.size() && steps_[next_].frame <= frame) {
    const Step& s = steps_[next_++];
    if (s.action == "hold") {
      held_ = s.value.get<bool>();
    } else if (s.action == "pointer") {
      pointer_ = {s.value[0].get<float>(), s.value[1].get<float>()};
    } else if (s.action == "click") {
      out.clicks.push_back(s.value.get<std::string>());
    } else if (auto h = handlers_.find(s.action); h != handlers_.end()) {
      h->second(s.value);
    } else {
      log::line("script step at frame " + std::to_string(s.frame) + ": no action named \"" +
                s.action + "\"");
    }
  }
  // Played steps go, so a bot that scripts a long run as it plays holds only what is ahead.
  if (next_ >= 64 && next_ * 2 >= steps_.size()) {
    steps_.erase(steps_.begin(), steps_.begin() + static_cast<long>(next_));
    next_ = 0;
  }
  out.fire1 = held_;
  out.pointer = pointer_;
  out.pointerDown = held_ && !wasHeld_;
  out.pointerUp = !held_ && wasHeld_;
  wasHeld_ = held_;
}

long ScriptedInput::lastStepFrame() const {
  return lastFrame_;
}

}  // namespace salvo
