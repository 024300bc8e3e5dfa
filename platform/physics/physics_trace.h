// Bullet's state frame by frame, to hold two runs of the same play to each other bit for bit:
// one run keeps its trace, the other is checked against it as it goes. The shortcuts of the
// physics world are held to Bullet's own step this way (tests/physics, bench_physics_shortcuts).
#pragma once

#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/physics/physics.h"

namespace salvo {

class PhysicsTrace : public EngineSystem {
 public:
  using Frames = std::vector<PhysicsWorld::BulletState>;

  // Keeps every frame's state; with a reference (another run's kept frames), compares each
  // frame with the reference's frame of the same number instead.
  explicit PhysicsTrace(PhysicsWorld& world, const Frames* reference = nullptr)
      : world_(world), reference_(reference) {}

  // After the frame's physics: add this system after the physics world.
  void physicsPhase(float frameDt) override;

  long frames() const { return frames_; }
  // The frames kept (none with a reference), to be moved out before the engine goes.
  Frames& kept() { return kept_; }
  // The first difference from the reference ("frame 312: Targets/Gate3 (body): linear
  // velocity differs"), or "" while there is none.
  const std::string& difference() const { return difference_; }

 private:
  PhysicsWorld& world_;
  const Frames* reference_;
  Frames kept_;
  long frames_ = 0;
  std::string difference_;
};

}  // namespace salvo
