#include "targets/ball_trail.h"

#include <algorithm>
#include <cmath>

#include "flow/shared_flags.h"
#include "platform/core/config_check.h"
#include "platform/core/engine.h"
#include "platform/physics/physics.h"
#include "targets/green.h"

namespace salvo {

SALVO_CLASS(BallTrail, Component) {
  c.field("trail", &BallTrail::trail);
}

void BallTrail::checkConfiguration(ConfigCheck& check) const {
  check.needSet(trail, "trail");
  check.needOwn<Rigidbody>();
}

// At the shot (the cannon creates the ball, or the ring copies it): the pieces broken so far.
void BallTrail::onLoad() {
  countAtLaunch_ = GreenFlags::count;
  show();
}

bool BallTrail::voided() const {
  // Test1.check7 is the catch ring's own test: nothing broken since the last fire-button frame.
  return GreenFlags::count > countAtLaunch_ && Test1Flags::check7;
}

void BallTrail::update() {
  show();
}

void BallTrail::show() {
  if (!trail) return;
  const bool on = breakfx::isFiredBall(gameObject()) && !voided();
  if (trail->activeSelf() != on) trail->setActive(on);
  if (!on) return;
  // The streak lies along the trail's -z: turn its +z along the flight.
  const Rigidbody* body = gameObject().get<Rigidbody>();
  Vec3 v = body ? body->velocity() : Vec3{};
  float len = v.length();
  if (len < 1e-3f) return;
  Vec3 d = v * (1.0f / len);
  float c = std::clamp(d.z, -1.0f, 1.0f);
  Vec3 axis{-d.y, d.x, 0};  // (0, 0, 1) x d
  Quat r = axis.length() > 1e-5f ? Quat::axisAngle(axis, std::acos(c) / kDeg2Rad)
                                 : (c > 0 ? Quat{} : Quat::axisAngle({0, 1, 0}, 180));
  trail->transform.setRotation(r);
}

}  // namespace salvo
