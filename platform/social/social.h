// The social SDK: only started by the game.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/recent.h"

namespace salvo {

class SocialSdk {
 public:
  virtual ~SocialSdk() = default;
  virtual bool isInitialized() const = 0;
  // onInit runs when initialisation completes (successfully or not); onHide(shown) when the
  // SDK hides or shows the game.
  virtual void init(std::function<void()> onInit, std::function<void(bool shown)> onHide) = 0;
  virtual void activateApp() = 0;
};

// Stand-in: records its calls; initialisation completes at once (or fails when told to).
class StandInSocialSdk : public SocialSdk {
 public:
  bool isInitialized() const override { return initialized_; }
  void init(std::function<void()> onInit, std::function<void(bool)> onHide) override;
  void activateApp() override { keepRecent(calls, "activateApp"); }
  // Tests: the SDK hides (false) or shows (true) the game.
  void simulateHide(bool shown) {
    if (hide_) hide_(shown);
  }
  bool failInit = false;
  std::vector<std::string> calls;

 private:
  bool initialized_ = false;
  std::function<void(bool)> hide_;
};

}  // namespace salvo
