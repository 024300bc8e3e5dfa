// Rigid bodies, colliders, triggers, forces and overlap queries, on Bullet.
//
// A collider on an object without a rigid body belongs to the nearest ancestor's rigid body
// (a compound); with none it is static and follows its transform. Kinematic bodies follow
// their transforms; dynamic bodies write their placement back after each physics step.
// Colliders take the object's world scale (absolute values: a mirrored object collides with
// its unmirrored size). Trigger entries need a rigid body on at least one side (kinematic
// counts), as do collisions; colliders of one body never meet each other.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/reflect.h"

namespace salvo {

class PhysicsWorld;
namespace physics {
struct WorldImpl;
}

class Rigidbody : public Component {
  SALVO_COMPONENT(Rigidbody)
 public:
  Rigidbody() = default;
  // A copied rigid body starts at rest.
  Rigidbody(const Rigidbody& o);
  ~Rigidbody() override;

  Vec3 velocity() const;
  void setVelocity(const Vec3& v);
  Vec3 angularVelocity() const;
  void setAngularVelocity(const Vec3& v);
  float mass() const { return mass_; }
  void setMass(float m);
  float angularDrag() const { return angularDrag_; }
  void setAngularDrag(float d);
  float drag() const { return drag_; }
  void setDrag(float d);
  bool isKinematic() const { return kinematic_; }
  void setKinematic(bool k);
  bool useGravity() const { return gravity_; }
  void setUseGravity(bool g);
  // setVelocity works at once, also on a body made this frame; a kinematic body ignores it
  // and forces. Drag is per second: each step slows a body by 1 / (1 + drag x step).
  // Continuous force for the next physics step only.
  void addForce(const Vec3& f);
  // The platform's standard explosion force (see DESIGN.md): direction from
  // centre - (0, upward, 0) to the body's centre of mass, distance to the closest point of
  // the body's collider, none beyond the radius (radius 0: full force everywhere).
  void addExplosionForce(float force, const Vec3& centre, float radius, float upward = 0);

  void onEnable() override;
  void onDisable() override;
  void onDestroy() override;

  // Fields a scene sets: "mass", "kinematic", "gravity", "drag", "angularDrag", "velocity".
  float mass_ = 1;
  float drag_ = 0;
  float angularDrag_ = 0.05f;
  bool kinematic_ = false;
  bool gravity_ = true;
  Vec3 initialVelocity_;

  struct Impl;

 private:
  friend class PhysicsWorld;
  friend class Collider;
  friend struct physics::WorldImpl;
  Impl* impl_ = nullptr;  // owned by PhysicsWorld
  // Velocity while the body is out of a physics world (not enabled yet, or no world).
  Vec3 restVelocity_, restAngular_;
  bool velocitySet_ = false;  // restVelocity_ is decided (set, copied, or the start velocity)
};

class Collider : public Component {
  SALVO_ABSTRACT_COMPONENT(Collider)
 public:
  ~Collider() override;
  bool isTrigger = false;
  Vec3 center;  // local offset
  // The rigid body this collider belongs to (own or nearest ancestor's), or nullptr.
  Rigidbody* attachedRigidbody() const;
  // The point of this collider closest to p, world space (p itself when inside).
  Vec3 closestPoint(const Vec3& p) const;

  void onEnable() override;
  void onDisable() override;
  void onDestroy() override;

  struct Impl;

 protected:
  Collider() = default;
  Collider(const Collider& o) : Component(o), isTrigger(o.isTrigger), center(o.center) {}

 private:
  friend class PhysicsWorld;
  friend struct physics::WorldImpl;
  Impl* impl_ = nullptr;  // owned by PhysicsWorld
};

class BoxCollider : public Collider {
  SALVO_COMPONENT(BoxCollider)
 public:
  BoxCollider() = default;
  BoxCollider(const BoxCollider&) = default;
  Vec3 size{1, 1, 1};
};

class SphereCollider : public Collider {
  SALVO_COMPONENT(SphereCollider)
 public:
  SphereCollider() = default;
  SphereCollider(const SphereCollider&) = default;
  float radius = 0.5f;
};

// Axis along local y.
class CylinderCollider : public Collider {
  SALVO_COMPONENT(CylinderCollider)
 public:
  CylinderCollider() = default;
  CylinderCollider(const CylinderCollider&) = default;
  float radius = 0.5f;
  float height = 2;
};

// A collider from a mesh: a primitive's name ("box", "sphere", "cylinder", "torus", "plane",
// "wedge", "ring") and its parameters, as the renderer draws it (platform/physics/primitives.h
// describes each shape). Static or kinematic use; dynamic bodies and triggers take its convex
// hull. Fields: "mesh", "convex", "inner", "arc".
class MeshCollider : public Collider {
  SALVO_COMPONENT(MeshCollider)
 public:
  MeshCollider() = default;
  MeshCollider(const MeshCollider&) = default;
  std::string mesh = "box";
  bool convex = false;
  // Torus and ring only: inner radius ratio and arc in degrees, as MeshRenderer has them.
  float inner = 0.6f;
  float arc = 360;
};

struct OverlapHit {
  Collider* collider;
};

// The physics scene. Steps at a fixed rate (120 Hz of game time) inside each frame: time
// scale 0 freezes it, a larger scale takes more steps. After each step it reports trigger
// entries, once per (trigger, other collider) overlap start, exact (a real penetration test)
// and swept for fast bodies, so a fast ball cannot pass a trigger unseen. An entry calls
// onTriggerEnter(other) on every component of the trigger's object and, for a compound, of
// its body's object; the other side is told the same way about the trigger. An entry whose
// collider was switched off, deactivated or destroyed by an earlier callback is dropped.
class PhysicsWorld : public EngineSystem {
 public:
  explicit PhysicsWorld(Engine& engine);
  ~PhysicsWorld() override;

  Vec3 gravity() const;
  void setGravity(const Vec3& g);
  // Steps per second of game time.
  int stepRate() const;
  // Physics steps taken since the world was made.
  long stepCount() const;

  // Every enabled collider within `radius` of `centre` (all layers, triggers too), in the
  // order the colliders were enabled.
  std::vector<Collider*> overlapSphere(const Vec3& centre, float radius);

  void physicsPhase(float frameDt) override;
  void sceneUnloading(Scene&) override;

  // The shortcuts this world takes over Bullet's own code (platform/physics/bullet_world.h
  // says what each skips). Each leaves Bullet's state bit for bit as its own code would; a
  // cleared bit runs Bullet's own code in its place, so a run without them is the reference
  // the shortcuts are held to (PhysicsTrace).
  enum Shortcut : unsigned {
    kKeepKinematicBox = 1u << 0,        // an unchanged kinematic box keeps its broadphase leaf
    kKinematicRest = 1u << 1,           // a still kinematic body reuses its velocities
    kSkipPredictiveContacts = 1u << 2,  // without continuous collision: hit fractions only
    kDampingFactors = 1u << 3,          // damping factors kept per damping and step
    kRigidBodyList = 1u << 4,           // per-step passes walk the rigid bodies only
    kTriggerWalk = 1u << 5,             // trigger tests in a small world walk its objects
    kAllShortcuts = (1u << 6) - 1,
  };
  void setShortcuts(unsigned mask);
  unsigned shortcuts() const;
  // The shortcuts' precondition checks (on in debug builds): a broken precondition is logged
  // by name and aborts, since every result after it would be in doubt.
  void setPreconditionChecks(bool on);
  bool preconditionChecks() const;

  // Bullet's state after the last step, bit for bit: what the step reads and writes of every
  // collision object (in the world's order), and the broadphase's bookkeeping, pairs and
  // contacts.
  struct BulletState {
    struct Object {
      std::string name;             // the game object's path and its part in Bullet
      std::vector<uint32_t> words;  // see field()
    };
    struct Section {
      const char* name;  // "broadphase pairs"
      std::vector<uint32_t> words;
    };
    std::vector<Object> objects;
    std::vector<Section> world;  // the broadphase's and the dispatcher's
    // What word `i` of an object's words holds ("linear velocity").
    static const char* field(size_t i);
  };
  BulletState bulletState() const;

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace salvo
