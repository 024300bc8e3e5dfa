#include "platform/physics/physics_trace.h"

#include <algorithm>
#include <cstdio>

namespace salvo {

namespace {

std::string hex(uint32_t w) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x", w);
  return buf;
}

// "" when the two states are the same bit for bit.
std::string compare(const PhysicsWorld::BulletState& want, const PhysicsWorld::BulletState& got) {
  size_t n = std::min(want.objects.size(), got.objects.size());
  for (size_t i = 0; i < n; ++i) {
    const auto& a = want.objects[i];
    const auto& b = got.objects[i];
    if (a.name != b.name)
      return "collision object " + std::to_string(i) + " is " + b.name + ", not " + a.name;
    for (size_t k = 0; k < a.words.size() && k < b.words.size(); ++k)
      if (a.words[k] != b.words[k])
        return a.name + ": " + PhysicsWorld::BulletState::field(k) + " differs (word " +
               std::to_string(k) + ": " + hex(b.words[k]) + ", not " + hex(a.words[k]) + ")";
  }
  if (want.objects.size() != got.objects.size())
    return std::to_string(got.objects.size()) + " collision objects, not " +
           std::to_string(want.objects.size());
  for (size_t i = 0; i < want.world.size() && i < got.world.size(); ++i)
    if (want.world[i].words != got.world[i].words)
      return std::string(want.world[i].name) + " differ";
  return "";
}

}  // namespace

void PhysicsTrace::physicsPhase(float) {
  long frame = frames_++;
  if (!reference_) {
    kept_.push_back(world_.bulletState());
    return;
  }
  if (!difference_.empty()) return;
  std::string at = "frame " + std::to_string(frame) + ": ";
  if (static_cast<size_t>(frame) >= reference_->size()) {
    difference_ = at + "past the reference's " + std::to_string(reference_->size()) + " frames";
    return;
  }
  std::string d = compare((*reference_)[static_cast<size_t>(frame)], world_.bulletState());
  if (!d.empty()) difference_ = at + d;
}

}  // namespace salvo
