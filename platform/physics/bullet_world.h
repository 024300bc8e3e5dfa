// Bullet-side state of the physics components, and physics::SteppedWorld, the Bullet world
// with the shortcuts that make a level's physics cheaper (what each skips and assumes, and
// how tests/physics holds them to Bullet's own step; bench/README.md has their cost). Only
// platform/physics and its tests include this.
#pragma once

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/physics/physics.h"
#include "platform/physics/primitives.h"

// physics::SteppedWorld redoes parts of Bullet's step as the sources of this version have
// them (its broadphase's bookkeeping, damping, the kinematic pass). Another version must be
// read again, and the equivalence test (tests/physics, shortcuts_test.cpp) pass, before this
// number moves.
static_assert(BT_BULLET_VERSION == 324, "physics::SteppedWorld was read from Bullet 3.24");
static_assert(DBVT_BP_PREVENTFALSEUPDATE == 0,
              "the kept kinematic box assumes setAabb updates even an unchanged box");

namespace salvo {

namespace physics {

inline btVector3 bt(const Vec3& v) {
  return {v.x, v.y, v.z};
}
inline btQuaternion bt(const Quat& q) {
  return {q.x, q.y, q.z, q.w};
}
inline Vec3 vec(const btVector3& v) {
  return {v.x(), v.y(), v.z()};
}
inline Quat quat(const btQuaternion& q) {
  return {q.w(), q.x(), q.y(), q.z()};
}
inline Vec3 absv(const Vec3& v) {
  return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)};
}

// Broadphase groups: solids meet dynamic bodies only; triggers take part in no contact pair
// (their entries come from our own exact tests).
enum Group : int {
  kDynamicGroup = 1,
  kStaticGroup = 2,
  kKinematicGroup = 4,
  kTriggerGroup = 64,
};

enum class Kind { kBox, kSphere, kCylinder, kMesh };

// Everything a collider's shape is made from; a change rebuilds the shape.
struct ShapeKey {
  Kind kind = Kind::kBox;
  Vec3 size;
  float radius = 0, height = 0;
  std::string mesh;
  float inner = 0, arc = 0;
  bool convex = false;
  bool hull = false;  // must be convex: a trigger or part of a dynamic body
  Vec3 scale;         // absolute world scale
  bool operator==(const ShapeKey&) const = default;
};

// A placement without scale.
struct Pose {
  Vec3 p;
  Quat q;
  bool operator==(const Pose&) const = default;
};

inline btTransform toBt(const Pose& pose) {
  return btTransform(bt(pose.q), bt(pose.p));
}

struct WorldImpl;

}  // namespace physics

struct Collider::Impl {
  physics::WorldImpl* world = nullptr;
  Collider* collider = nullptr;
  uint32_t serial = 0;
  size_t slot = 0;
  physics::Kind kind = physics::Kind::kBox;

  // Shape, built from `key`.
  physics::ShapeKey key;
  bool built = false;
  std::unique_ptr<btCollisionShape> shape;
  float thin = 0;    // smallest half extent: below it a step cannot jump the shape
  float volume = 0;  // for the centre of mass
  Vec3 scale;        // signed world scale of the collider's object

  // The body it belongs to (own or nearest ancestor's), with its placement in the body's
  // frame (the body's centre of mass).
  Rigidbody::Impl* body = nullptr;
  physics::Pose rel;  // relative to the body object's own frame, recomputed each frame
  bool relValid = false;
  btTransform local = btTransform::getIdentity();

  // A collision object of its own: static solids and every trigger.
  std::unique_ptr<btCollisionObject> object;
  physics::Pose lastPose;  // static: placement last copied into Bullet
  bool poseValid = false;

  // Closest-point queries on hull meshes.
  std::unique_ptr<btConvexHullShape> queryHull;
  Vec3 queryHullScale;

  bool isTrigger() const { return collider->isTrigger; }
  btTransform worldTransform() const;
  // The collision object the shape lives in (own or the body's).
  const btCollisionObject* host() const;
};

struct Rigidbody::Impl {
  physics::WorldImpl* world = nullptr;
  Rigidbody* rb = nullptr;
  uint32_t serial = 0;
  size_t slot = 0;
  GameObject* object = nullptr;

  std::unique_ptr<btRigidBody> body;
  std::unique_ptr<btCompoundShape> compound;
  std::unique_ptr<btCollisionShape> placeholder;  // a body with no solid collider
  std::vector<Collider::Impl*> colliders;         // attached, by serial
  bool dirty = true;                              // shape or mass to be rebuilt
  bool inWorld = false;
  Vec3 com;  // centre of mass in the object's frame (world units, object axes)

  // Applied state, compared with the component's fields each frame.
  bool kinematic = false;
  float mass = 0;
  bool gravity = true;
  float drag = -1, angularDrag = -1;

  // Set before the Bullet body exists or while it changes kind.
  bool pendingVel = false, pendingAng = false;
  Vec3 vel, ang;
  btVector3 force{0, 0, 0};
  bool hasForce = false;

  physics::Pose lastPose;  // placement of the object last read or written
  bool poseValid = false;
  btTransform prev;  // body transform before the current step
  bool wrote = false;
  // A kinematic body's move to its transform, spread over the frame's remaining steps so
  // what it pushes sees its true speed.
  bool moving = false;
  btTransform moveFrom, moveTo;
  btQuaternion moveFromRotation, moveToRotation;
  int moveStart = 0;

  bool dynamic() const { return body && !kinematic; }

  // What Bullet last worked out for this body as a kinematic one (physics::SteppedWorld): its
  // broadphase box for a transform and shape, and its velocities for a transform that stood
  // still over a step of the given length.
  struct KinematicBox {
    btTransform at;
    const btCollisionShape* shape = nullptr;
    btVector3 lo, hi;
    bool valid = false;
  } box;
  struct KinematicRest {
    btTransform at;
    btScalar step = 0;
    btVector3 linear, angular;
    bool valid = false;
  } rest;
};

namespace physics {

// Bullet's world, with shortcuts for what a step repeats without need; each leaves Bullet's
// state exactly as its own code would (same values, same order of its lists):
// - an active kinematic body whose transform and shape are as when its box was last set gets
//   the broadphase's bookkeeping for an unchanged box instead of the box worked out again;
// - a kinematic body that stood still gets the velocities Bullet worked out for the same
//   transform and step before;
// - with no body set up for continuous collision the predictive-contact pass only resets the
//   hit fractions (the motions it predicts are not used);
// - damping takes its per-step factors from the last ones worked out for the same damping and
//   step length (Bullet raises 1 - damping to the step for every body and step);
// - the kinematic pass and the motion-state pass walk a list of the rigid bodies instead of
//   every collision object, and the motion-state pass runs only when a body has a motion
//   state (none of ours has).
// (The trigger tests' walk of a small world, in WorldImpl::detect, is the sixth switch.)
//
// Each can be switched off (PhysicsWorld::Shortcut), which runs Bullet's own code in its
// place. Their preconditions are checked in debug builds (setChecks): no body has Bullet's
// extra damping, every rigid body came in through addRigidBody, and a kept box is the one
// Bullet would work out, in a broadphase whose lists are as its setAabb keeps them.
class SteppedWorld : public btDiscreteDynamicsWorld {
 public:
  SteppedWorld(btDispatcher* dispatcher, btDbvtBroadphase* broadphase, btConstraintSolver* solver,
               btCollisionConfiguration* config)
      : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, config), broadphase_(*broadphase) {}
  void updateAabbs() override;
  void addCollisionObject(btCollisionObject* object, int group, int mask) override;
  void addRigidBody(btRigidBody* body) override;
  void addRigidBody(btRigidBody* body, int group, int mask) override;
  void removeRigidBody(btRigidBody* body) override;
  // Only bodies with a motion state are synchronised, and none of ours has one.
  void synchronizeMotionStates() override;
  // updateSingleAabb for one of our kinematic bodies, remembering the box it got.
  void updateKinematicAabb(btRigidBody& body, Rigidbody::Impl& b);

  unsigned shortcuts() const { return shortcuts_; }
  bool takes(unsigned shortcut) const { return (shortcuts_ & shortcut) != 0; }
  // What each body remembers for the shortcuts is forgotten with the switch.
  void setShortcuts(unsigned mask);
  bool checks() const { return checks_; }
  void setChecks(bool on) { checks_ = on; }

 protected:
  void saveKinematicState(btScalar timeStep) override;
  void createPredictiveContacts(btScalar timeStep) override;
  void predictUnconstraintMotion(btScalar timeStep) override;

 private:
  bool keepKinematicBox(btRigidBody& body, Rigidbody::Impl& b);
  // btPow(1 - damping, step), as applyDamping works it out, for the last damping and step.
  btScalar dampingPower(btScalar damping, btScalar step);
  // A broken precondition: logged, then abort.
  void require(bool ok, const char* what) const;
  void checkKeptBox(btRigidBody& body, const btDbvtProxy& proxy) const;
  void checkBodyList() const;

  btDbvtBroadphase& broadphase_;
  std::vector<btRigidBody*> rigidBodies_;  // every rigid body in the world, in no set order
  unsigned shortcuts_ = PhysicsWorld::kAllShortcuts;
#ifdef NDEBUG
  bool checks_ = false;
#else
  bool checks_ = true;
#endif
  bool addingBody_ = false;
  struct Power {
    btScalar damping, step, power;
  };
  Power powers_[2] = {{-1, 0, 1}, {-1, 0, 1}};
};

struct Entry {
  Collider* a;  // the trigger (for two triggers, the older one)
  uint32_t serialA;
  Collider* b;
  uint32_t serialB;
};

struct WorldImpl {
  explicit WorldImpl(Engine& engine);
  ~WorldImpl();

  Engine& engine;
  float stepLength;  // seconds of game time per step
  double accumulator = 0;
  long steps = 0;
  btVector3 gravity{0, -9.81f, 0};

  std::unique_ptr<btDefaultCollisionConfiguration> config;
  std::unique_ptr<btCollisionDispatcher> dispatcher;
  std::unique_ptr<btDbvtBroadphase> broadphase;
  std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
  std::unique_ptr<SteppedWorld> world;

  std::vector<std::unique_ptr<Rigidbody::Impl>> bodies;    // by serial; null = removed
  std::vector<std::unique_ptr<Collider::Impl>> colliders;  // by serial; null = removed
  size_t removedBodies = 0, removedColliders = 0;
  std::unordered_map<const GameObject*, Rigidbody::Impl*> bodyByObject;
  uint32_t nextSerial = 1;
  bool structureDirty = true;
  uint64_t attachStamp = 0;  // detail::activityStamp when colliders last found their bodies
  // Shapes the world may still point at until the next rebuild.
  std::vector<std::unique_ptr<btCollisionShape>> retired;
  std::unordered_set<uint64_t> overlaps;  // (trigger, other) pairs overlapping after the last step
  // detect()'s working sets, kept between steps so a step allocates nothing.
  struct Found {
    uint64_t key;
    Collider::Impl* a;
    Collider::Impl* b;
  };
  std::vector<Found> found;
  std::unordered_set<uint64_t> overlapsNow, swept;
  std::vector<const btCollisionObject*> candidates;
  struct Leaf {
    const btCollisionObject* object;
    const btDbvtVolume* box;  // its broadphase tree leaf's box
  };
  std::vector<Leaf> leaves, carried, triggerLeaves;
  int triggerCount = 0;
  bool inFrame = false;  // stepping: kinematic moves are spread over the steps
  int substep = 0, substeps = 1;

  void makeWorld();
  void dropWorld();
  // Every object out, the world kept for the next scene.
  void clearWorld();
  void forgetObjects();

  // Registration, from the components' lifecycle steps.
  void addBody(Rigidbody& rb);
  void removeBody(Rigidbody& rb);
  void addCollider(Collider& c);
  void removeCollider(Collider& c);

  // Brings Bullet in line with the scene: structure, shapes, masses, placements.
  void prepare();
  void step();
  void detect(std::vector<Entry>& out);
  void dispatch(const std::vector<Entry>& entries);
  void frame(float dt);

  // Pieces of prepare.
  Rigidbody::Impl* resolveBody(const GameObject* o) const;
  void attach(Collider::Impl& c, Rigidbody::Impl* body);
  void refreshShape(Collider::Impl& c);
  void refreshStandalone(Collider::Impl& c);
  void rebuildBody(Rigidbody::Impl& b);
  void applyMotionParams(Rigidbody::Impl& b);
  void syncPlacements();
  void placeAttached(Rigidbody::Impl& b);
  void writeBack();

  bool overlapping(const Collider::Impl& a, const Collider::Impl& b);
  bool eligible(const Collider::Impl& a, const Collider::Impl& b) const;
  void forgetPairs(uint32_t serial);
  static void tell(Collider& self, Collider& other);
  static bool current(const Collider* c, uint32_t serial);
  void retire(std::unique_ptr<btCollisionShape> s) {
    if (s) retired.push_back(std::move(s));
  }
};

Pose worldPose(const GameObject& o);
uint64_t pairKey(uint32_t a, uint32_t b);
// Builds the shape of `c` for `key`; fills thin and volume.
std::unique_ptr<btCollisionShape> buildShape(const Collider& c, const ShapeKey& key, float& thin,
                                             float& volume);
ShapeKey shapeKey(const Collider& c, Kind kind, const Vec3& absScale, bool hull);
// shapeKey(c, kind, absScale, hull) == key, without making a key.
bool sameShape(const ShapeKey& key, const Collider& c, Kind kind, const Vec3& absScale, bool hull);
Kind kindOf(const Collider& c);
Vec3 closestOnTriangle(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c);

}  // namespace physics

struct PhysicsWorld::Impl : physics::WorldImpl {
  using WorldImpl::WorldImpl;
};

}  // namespace salvo
