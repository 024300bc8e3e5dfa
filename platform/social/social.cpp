#include "platform/social/social.h"
#include "platform/core/recent.h"

namespace salvo {

// Completes at once, as the SDK does when it is already set up; a failed start leaves the SDK
// uninitialised and the callback tells the game so through isInitialized().
void StandInSocialSdk::init(std::function<void()> onInit, std::function<void(bool)> onHide) {
  keepRecent(calls, "init");
  hide_ = std::move(onHide);
  if (!failInit) initialized_ = true;
  if (onInit) onInit();
}

}  // namespace salvo
