// The physics components: their tables, their lifecycle hooks into the world, and the
// queries that work from the objects' transforms (closest point, attached body).
#include <BulletCollision/NarrowPhaseCollision/btGjkEpa2.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/physics/bullet_world.h"

namespace salvo {

using physics::absv;
using physics::bt;
using physics::Kind;
using physics::Pose;
using physics::vec;
using physics::worldPose;

// Links the physics components to their scene fields and to the world that simulates them.
// Enabling a component registers it with the PhysicsWorld; disabling, destroying or deleting it
// takes it out again, and a non-null impl_ marks the time between. While registered, a Rigidbody's
// velocity goes straight to its Bullet body, or waits as a pending value when that body is absent,
// due for a rebuild or changing kind. The collider queries work from transforms and components
// instead, so they also answer for a collider that is not registered.
SALVO_CLASS(Rigidbody, Component) {
  c.field("mass", &Rigidbody::mass_);
  c.field("kinematic", &Rigidbody::kinematic_);
  c.field("gravity", &Rigidbody::gravity_);
  c.field("drag", &Rigidbody::drag_);
  c.field("angularDrag", &Rigidbody::angularDrag_);
  c.field("velocity", &Rigidbody::initialVelocity_);
}

SALVO_CLASS(Collider, Component) {
  c.field("isTrigger", &Collider::isTrigger);
  c.field("center", &Collider::center);
}

SALVO_CLASS(BoxCollider, Collider) {
  c.field("size", &BoxCollider::size);
}

SALVO_CLASS(SphereCollider, Collider) {
  c.field("radius", &SphereCollider::radius);
}

SALVO_CLASS(CylinderCollider, Collider) {
  c.field("radius", &CylinderCollider::radius);
  c.field("height", &CylinderCollider::height);
}

SALVO_CLASS(MeshCollider, Collider) {
  c.field("mesh", &MeshCollider::mesh);
  c.field("convex", &MeshCollider::convex);
  c.field("inner", &MeshCollider::inner);
  c.field("arc", &MeshCollider::arc);
}

namespace {

physics::WorldImpl* worldOf(const Component& c) {
  PhysicsWorld* w = c.engine().system<PhysicsWorld>();
  return w ? &w->impl() : nullptr;
}

}  // namespace

// --- Rigidbody ---

Rigidbody::Rigidbody(const Rigidbody& o)
    : Component(o),
      mass_(o.mass_),
      drag_(o.drag_),
      angularDrag_(o.angularDrag_),
      kinematic_(o.kinematic_),
      gravity_(o.gravity_),
      initialVelocity_(o.initialVelocity_),
      velocitySet_(true) {}

// Covers a component deleted while still registered, so that the world is not left with a pointer
// to it.
Rigidbody::~Rigidbody() {
  if (impl_) impl_->world->removeBody(*this);
}

// A second call is harmless, as a registered body returns at once. Without a PhysicsWorld the body
// stays unregistered and its velocities live in the rest fields.
void Rigidbody::onEnable() {
  if (impl_) return;
  if (physics::WorldImpl* w = worldOf(*this)) w->addBody(*this);
}

void Rigidbody::onDisable() {
  if (impl_) impl_->world->removeBody(*this);
}

void Rigidbody::onDestroy() {
  onDisable();
}

// Out of the world, the scene's start velocity counts until a velocity has been set or the body is
// a copy. In the world a pending value comes before Bullet's, so a read straight after a set
// returns what was set.
Vec3 Rigidbody::velocity() const {
  if (!impl_) return velocitySet_ ? restVelocity_ : initialVelocity_;
  if (impl_->pendingVel || !impl_->body) return impl_->vel;
  return vec(impl_->body->getLinearVelocity());
}

Vec3 Rigidbody::angularVelocity() const {
  if (!impl_) return restAngular_;
  if (impl_->pendingAng || !impl_->body) return impl_->ang;
  return vec(impl_->body->getAngularVelocity());
}

void Rigidbody::setVelocity(const Vec3& v) {
  if (!impl_) {
    restVelocity_ = v;
    velocitySet_ = true;
    return;
  }
  if (kinematic_) return;  // a kinematic body moves by its transform only
  Impl& b = *impl_;
  // b.kinematic is what Bullet was last given, kinematic_ what the component now wants. Just after
  // setKinematic(false) they differ, and the velocity has to wait for the rebuild.
  if (b.body && !b.dirty && !b.kinematic) {
    b.body->setLinearVelocity(bt(v));
    // Setting a velocity does not wake a sleeping Bullet body; without this it would stay where it
    // is.
    b.body->activate(true);
  } else {
    b.vel = v;
    b.pendingVel = true;
  }
}

void Rigidbody::setAngularVelocity(const Vec3& v) {
  if (!impl_) {
    restAngular_ = v;
    return;
  }
  if (kinematic_) return;
  Impl& b = *impl_;
  if (b.body && !b.dirty && !b.kinematic) {
    b.body->setAngularVelocity(bt(v));
    b.body->activate(true);
  } else {
    b.ang = v;
    b.pendingAng = true;
  }
}

void Rigidbody::setMass(float m) {
  mass_ = m;
}

void Rigidbody::setAngularDrag(float d) {
  angularDrag_ = d;
  // A missing or dirty Bullet body is left alone here; only the field changes.
  if (impl_ && impl_->body && !impl_->dirty) impl_->world->applyMotionParams(*impl_);
}

void Rigidbody::setDrag(float d) {
  drag_ = d;
  if (impl_ && impl_->body && !impl_->dirty) impl_->world->applyMotionParams(*impl_);
}

// The kind of body also decides whether its mesh colliders must be hulls, so a change marks both
// the body and the world's structure. Setting the same value again costs no rebuild.
void Rigidbody::setKinematic(bool k) {
  if (k == kinematic_) return;
  kinematic_ = k;
  if (impl_) {
    impl_->dirty = true;
    impl_->world->structureDirty = true;
  }
}

void Rigidbody::setUseGravity(bool g) {
  gravity_ = g;
  if (impl_ && impl_->body && !impl_->dirty) impl_->world->applyMotionParams(*impl_);
}

// Forces add up: two calls with (1, 0, 0) leave (2, 0, 0). A force on an unregistered or kinematic
// body is dropped, not kept for later.
void Rigidbody::addForce(const Vec3& f) {
  if (!impl_ || kinematic_) return;
  impl_->force += bt(f);
  impl_->hasForce = true;
}

void Rigidbody::addExplosionForce(float force, const Vec3& centre, float radius, float upward) {
  if (!impl_ || kinematic_) return;
  // The body's centre of mass comes from its colliders: bring the world up to date first.
  impl_->world->prepare();
  if (!impl_) return;
  Pose pose = worldPose(gameObject());
  Vec3 com = pose.p + pose.q.rotate(impl_->com);
  // The nearest collider decides the distance. A centre inside one gives 0 and so the full force;
  // a body without colliders is measured to its centre of mass.
  float d = std::numeric_limits<float>::infinity();
  for (Collider::Impl* c : impl_->colliders)
    d = std::min(d, (c->collider->closestPoint(centre) - centre).length());
  if (impl_->colliders.empty()) d = (com - centre).length();
  if (radius > 0 && d > radius) return;
  // Linear falloff: force 100, radius 4 and distance 1 give 75, and the force reaches 0 at the
  // radius itself.
  float magnitude = radius > 0 ? force * (1 - d / radius) : force;
  // Lowering the centre tilts the push upwards without changing its strength. With the centre at
  // the origin, upward 4 and the centre of mass at (3, 0, 0), the direction is (0.6, 0.8, 0).
  Vec3 dir = (com - (centre - Vec3{0, upward, 0})).normalized();
  addForce(dir * magnitude);
}

// --- Collider ---

Collider::~Collider() {
  if (impl_) impl_->world->removeCollider(*this);
}

void Collider::onEnable() {
  if (impl_) return;
  if (physics::WorldImpl* w = worldOf(*this)) w->addCollider(*this);
}

void Collider::onDisable() {
  if (impl_) impl_->world->removeCollider(*this);
}

void Collider::onDestroy() {
  onDisable();
}

// Walks from the collider's own object to the root and takes the first body that is registered or
// active and enabled. A switched-off body is passed over, so one further up can own the collider.
Rigidbody* Collider::attachedRigidbody() const {
  for (const GameObject* o = &gameObject(); o; o = o->parent())
    for (auto& comp : o->components())
      if (auto* r = dynamic_cast<Rigidbody*>(comp.get()))
        if (r->impl_ || r->isActiveAndEnabled()) return r;
  return nullptr;
}

namespace {

// h must not be negative, as std::clamp needs its low bound below its high one; callers pass
// absolute sizes.
Vec3 clampBox(const Vec3& q, const Vec3& h) {
  return {std::clamp(q.x, -h.x, h.x), std::clamp(q.y, -h.y, h.y), std::clamp(q.z, -h.z, h.z)};
}

// Closest point of an upright cylinder (radius r, half height hh) to q, in its own frame.
Vec3 clampCylinder(const Vec3& q, float r, float hh) {
  Vec3 out{q.x, std::clamp(q.y, -hh, hh), q.z};
  float radial = std::sqrt(q.x * q.x + q.z * q.z);
  // Only points outside the radius are pulled in, so radial is never 0 in the division. With r 1
  // and hh 2, (3, 5, 4) has radial 5 and becomes (0.6, 2, 0.8).
  if (radial > r) {
    out.x = q.x / radial * r;
    out.z = q.z / radial * r;
  }
  return out;
}

Vec3 closestOnTriangles(const physics::PrimitiveMesh& m, const Vec3& s, const Vec3& q);

}  // namespace

// Works in a frame that is centred and turned with the collider but not scaled; the sizes are
// scaled instead, so distances there are world distances.
Vec3 Collider::closestPoint(const Vec3& p) const {
  Pose pose = worldPose(gameObject());
  Vec3 s = transform().lossyScale();
  Vec3 as = absv(s);
  // The offset takes the signed scale, so mirroring an object moves the collider to the other
  // side, while its size uses the absolute scale.
  Vec3 c = pose.p + pose.q.rotate(center.scaled(s));
  Vec3 q = pose.q.conjugate().rotate(p - c);  // p in the collider's frame
  auto world = [&](const Vec3& local) { return c + pose.q.rotate(local); };
  auto inside = [&](const Vec3& local) { return (local - q).length() <= 1e-6f; };

  Kind kind = impl_ ? impl_->kind : physics::kindOf(*this);
  Vec3 local;
  switch (kind) {
    case Kind::kBox:
      local = clampBox(q, absv(static_cast<const BoxCollider&>(*this).size).scaled(as) * 0.5f);
      break;
    case Kind::kSphere: {
      // A sphere stays a sphere under uneven scale by taking the largest axis: radius 0.5 at scale
      // (1, 2, 1) gives 1.
      float r = std::fabs(static_cast<const SphereCollider&>(*this).radius) *
                std::max(as.x, std::max(as.y, as.z));
      float len = q.length();
      local = len <= r ? q : q * (r / len);
      break;
    }
    case Kind::kCylinder: {
      auto& cy = static_cast<const CylinderCollider&>(*this);
      local = clampCylinder(q, std::fabs(cy.radius) * std::max(as.x, as.z),
                            std::fabs(cy.height) * 0.5f * as.y);
      break;
    }
    case Kind::kMesh: {
      auto& mc = static_cast<const MeshCollider&>(*this);
      const physics::PrimitiveMesh* prim = physics::primitiveMesh(mc.mesh, mc.inner, mc.arc);
      // An unknown mesh name is treated as a box.
      std::string name = prim ? mc.mesh : "box";
      if (!prim) prim = physics::primitiveMesh("box");
      // The exact formulas hold only while scaling keeps the shape round; a stretched sphere or an
      // oval cylinder goes on to the hull query.
      bool uniform = as.x == as.y && as.y == as.z;
      if (name == "box") {
        local = clampBox(q, as * 0.5f);
      } else if (name == "sphere" && uniform) {
        float r = 0.5f * as.x, len = q.length();
        local = len <= r ? q : q * (r / len);
      } else if (name == "cylinder" && as.x == as.z) {
        local = clampCylinder(q, 0.5f * as.x, as.y);
      } else {
        Rigidbody* rb = attachedRigidbody();
        // Only a non-convex mesh on a static or kinematic, non-trigger collider keeps its real
        // surface, so a point in a torus's hole is not taken as inside.
        bool hull = mc.convex || isTrigger || prim->convex || (rb && !rb->isKinematic());
        if (!hull) {
          local = closestOnTriangles(*prim, as, q);
          break;
        }
        // Hull: GJK against the point; inside gives a negative distance.
        std::unique_ptr<btConvexHullShape> temp;
        btConvexHullShape* shape = nullptr;
        // The vertices are baked in at one absolute scale, so a cached hull serves only that
        // scale.
        if (impl_ && impl_->queryHull && impl_->queryHullScale == as) {
          shape = impl_->queryHull.get();
        } else {
          temp = std::make_unique<btConvexHullShape>();
          // false puts off the bounds update, which then runs once after the last point.
          for (const Vec3& v : prim->vertices) temp->addPoint(bt(v.scaled(as)), false);
          temp->recalcLocalAabb();
          temp->setMargin(0);
          shape = temp.get();
          if (impl_) {
            // Ownership moves but the hull's address does not, so shape stays valid. Without
            // impl_, temp keeps the hull alive until the query is done.
            impl_->queryHull = std::move(temp);
            impl_->queryHullScale = as;
          }
        }
        btGjkEpaSolver2::sResults res;
        btScalar dist =
            btGjkEpaSolver2::SignedDistance(bt(q), 0, shape, btTransform::getIdentity(), res);
        // Zero or negative distance means q touches or lies in the hull; otherwise the first
        // witness is the point on the hull.
        local = dist <= 0 ? q : vec(res.witnesses[0]);
      }
      break;
    }
  }
  // Returns p itself for an inside point, so the trip through the local frame adds no rounding
  // error.
  return inside(local) ? p : world(local);
}

namespace {

// Tries each triangle and keeps the first of equally near ones. The mesh counts as a surface, so a
// point enclosed by it still gets a surface point; a mesh without triangles returns q.
Vec3 closestOnTriangles(const physics::PrimitiveMesh& m, const Vec3& s, const Vec3& q) {
  Vec3 best = q;
  float bestD = std::numeric_limits<float>::infinity();
  for (size_t i = 0; i + 2 < m.triangles.size(); i += 3) {
    Vec3 a = m.vertices[m.triangles[i]].scaled(s), b = m.vertices[m.triangles[i + 1]].scaled(s),
         c = m.vertices[m.triangles[i + 2]].scaled(s);
    Vec3 pt = physics::closestOnTriangle(q, a, b, c);
    float d = (pt - q).length();
    if (d < bestD) {
      bestD = d;
      best = pt;
    }
  }
  return best;
}

}  // namespace

}  // namespace salvo
