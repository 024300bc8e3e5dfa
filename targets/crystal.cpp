#include "targets/crystal.h"

#include "platform/core/config_check.h"
#include "platform/physics/physics.h"

namespace salvo {

SALVO_CLASS(Crystal, Component) {
  c.field("cr", &Crystal::cr);
  c.method("Explode", &Crystal::Explode);
}

void Crystal::checkConfiguration(ConfigCheck& check) const {
  check.needSet(cr, "cr");
}

void Crystal::onEnable() {
  pending_ = true;
}

void Crystal::update() {
  if (!pending_) return;
  pending_ = false;
  Explode();
}

void Crystal::Explode() {
  if (!cr) return;
  Vec3 centre = transform().position();
  for (GameObject* child : cr->children()) {
    // Every shard is meant to carry a rigid body; one without is left where it is.
    if (auto* body = child->get<Rigidbody>()) {
      body->setKinematic(false);
      body->addExplosionForce(1500, centre, 20, 4);
    }
  }
}

}  // namespace salvo
