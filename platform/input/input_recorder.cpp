#include "platform/input/input_recorder.h"

#include <fstream>

namespace salvo {

void InputRecorder::sample(long frame, InputState& out) {
  if (adAvailable_) {
    bool now = adAvailable_();
    if (now != adWasAvailable_) {
      adWasAvailable_ = now;
      steps_.push_back({{"frame", frame}, {"ad_available", now}});
    }
  }
  for (const std::string& name : pendingAds_) steps_.push_back({{"frame", frame}, {"ad", name}});
  pendingAds_.clear();
  if (source_) source_->sample(frame, out);
  // The pointer first: a press lands where the pointer is in the same frame.
  if (!pointer_ || pointer_->x != out.pointer.x || pointer_->y != out.pointer.y) {
    pointer_ = out.pointer;
    steps_.push_back(
        {{"frame", frame}, {"pointer", nlohmann::json::array({out.pointer.x, out.pointer.y})}});
  }
  if (out.fire1 != held_) {
    held_ = out.fire1;
    steps_.push_back({{"frame", frame}, {"hold", held_}});
  }
  for (const std::string& path : out.clicks) steps_.push_back({{"frame", frame}, {"click", path}});
}

bool InputRecorder::save(const std::string& file, std::string* error) const {
  std::ofstream f(file);
  // One step a line: long plays stay readable and diff well.
  f << "[";
  for (size_t i = 0; i < steps_.size(); ++i) f << (i ? ",\n " : "\n ") << steps_[i].dump();
  f << "\n]\n";
  if (!f) {
    if (error) *error = "cannot write " + file;
    return false;
  }
  return true;
}

}  // namespace salvo
