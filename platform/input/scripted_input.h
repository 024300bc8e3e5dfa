// Input from a timeline: steps at frame numbers, each with one action. Headless runs, bots
// and tests drive the game with it.
//   [{"frame": 10, "hold": true}, {"frame": 40, "hold": false},
//    {"frame": 5, "pointer": [270, 480]}, {"frame": 90, "click": "Canvas/Panel/Restart"}]
// Actions other than hold, pointer and click go to handlers registered by name (the ad
// stand-in answers, for instance).
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/core/engine.h"

namespace salvo {

class ScriptedInput : public InputProvider {
 public:
  struct Step {
    long frame = 0;
    std::string action;  // "hold", "pointer", "click" or a registered name
    nlohmann::json value;
  };

  // Throws std::runtime_error naming the step and what was expected.
  void load(const nlohmann::json& steps, const std::string& source = "script");
  void loadFile(const std::string& file);

  void holdFrom(long frame, bool held) { add({frame, "hold", held}); }
  void pointerAt(long frame, Vec2 p) { add({frame, "pointer", nlohmann::json::array({p.x, p.y})}); }
  void clickAt(long frame, const std::string& path) { add({frame, "click", path}); }
  void add(Step s);

  // Another action name; the handler runs on the step's frame. `expected`, when given, says
  // what a value must be ("true or false") and `accepts` checks it when a script is loaded.
  void onAction(const std::string& name, std::function<void(const nlohmann::json&)> handler,
                std::function<bool(const nlohmann::json&)> accepts = {},
                std::string expected = "") {
    handlers_[name] = std::move(handler);
    if (accepts) checks_[name] = {std::move(accepts), std::move(expected)};
  }

  void sample(long frame, InputState& out) override;

  bool held() const { return held_; }
  long lastStepFrame() const;

 private:
  std::vector<Step> steps_;  // from next_ on, still to play
  size_t next_ = 0;
  long lastFrame_ = 0;
  bool held_ = false;
  bool wasHeld_ = false;
  Vec2 pointer_{270, 480};
  std::map<std::string, std::function<void(const nlohmann::json&)>> handlers_;
  struct Check {
    std::function<bool(const nlohmann::json&)> accepts;
    std::string expected;
  };
  std::map<std::string, Check> checks_;
};

}  // namespace salvo
