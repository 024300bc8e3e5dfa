// Keeps the input another provider reports as a timeline in the script format (see
// ScriptedInput), so a play in the window can be replayed by `salvo --headless --script`:
// "hold" when "Fire1" changes, "pointer" when the primary pointer moves, "click" for UI
// clicks by path. Presses and releases of the pointer are not written apart from the holds:
// the runner derives them from the holds, as the window does. The ad service is an input too:
// its availability and the events it raised are written as the runner's ad steps, so a play
// that watched a video replays the same.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/engine.h"

namespace salvo {

class InputRecorder : public InputProvider {
 public:
  void setSource(InputProvider* source) { source_ = source; }
  void sample(long frame, InputState& out) override;

  // Asked once a frame; a change is written as an "ad_available" step.
  void setAdAvailability(std::function<bool()> available) { adAvailable_ = std::move(available); }
  // An event raised between frames: written as an "ad" step of the next frame.
  void noteAdEvent(const std::string& name) { pendingAds_.push_back(name); }

  const nlohmann::json& steps() const { return steps_; }
  // False with the reason when the file cannot be written.
  bool save(const std::string& file, std::string* error) const;

 private:
  InputProvider* source_ = nullptr;
  nlohmann::json steps_ = nlohmann::json::array();
  bool held_ = false;
  std::optional<Vec2> pointer_;
  std::function<bool()> adAvailable_;
  bool adWasAvailable_ = false;  // the runner's scripted service starts with none
  std::vector<std::string> pendingAds_;
};

}  // namespace salvo
