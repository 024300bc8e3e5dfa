// Callbacks of the outside services, handed to the game thread. A service may post from any
// thread; the engine runs what is posted between frames (after input is sampled, before any
// component step), in the order it was posted.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

namespace salvo {

class CallbackQueue {
 public:
  void post(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.push_back(std::move(fn));
  }
  // Runs everything posted so far; what those callbacks post waits for the next call.
  void run() {
    std::vector<std::function<void()>> now;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      now.swap(pending_);
    }
    for (auto& fn : now)
      if (fn) fn();
  }
  size_t pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_.size();
  }
  // Drops what has not run (the engine goes away).
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::function<void()>> pending_;
};

}  // namespace salvo
