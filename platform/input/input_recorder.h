// Keeps the input another provider reports as a timeline in the script format (see
// ScriptedInput), so a play in the window can be replayed by `salvo --headless --script`:
// "hold" when "Fire1" changes, "pointer" when the primary pointer moves, "click" for UI
// clicks by path. Presses and releases of the pointer are not written apart from the holds:
// the runner derives them from the holds, as the window does.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/core/engine.h"

namespace salvo {

class InputRecorder : public InputProvider {
 public:
  void setSource(InputProvider* source) { source_ = source; }
  void sample(long frame, InputState& out) override;

  const nlohmann::json& steps() const { return steps_; }
  // False with the reason when the file cannot be written.
  bool save(const std::string& file, std::string* error) const;

 private:
  InputProvider* source_ = nullptr;
  nlohmann::json steps_ = nlohmann::json::array();
  bool held_ = false;
  std::optional<Vec2> pointer_;
};

}  // namespace salvo
