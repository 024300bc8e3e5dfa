// The physics scene on Bullet: structure and placements kept in line with the objects, fixed
// steps, exact trigger entries (discrete and swept), forces for one step.
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpa2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/core/log.h"
#include "platform/physics/bullet_world.h"

namespace salvo {

namespace physics {

namespace {

constexpr int kStepRate = 120;
// Caps the work of one frame at 32 steps, about 0.27 s of simulated time at 120 steps per second.
// frame() drops the whole steps above the cap instead of carrying them over, so one long frame
// does not load the frames after it.
constexpr int kMaxStepsPerFrame = 32;
// Smallest half extent, radius or triangle mesh scale handed to Bullet by the builders below. A
// box scaled to zero on one axis becomes a very thin box, which still has a volume and a usable
// inertia.
constexpr float kMinExtent = 1e-4f;
// Up to this many collision objects, trigger tests walk them instead of the broadphase trees.
constexpr int kWalkLimit = 64;

// Stored as the user index of a collision object to tell what its user pointer is: a
// Rigidbody::Impl for kBodyObject, a Collider::Impl for kColliderObject. The casts in detect() and
// ours() depend on index and pointer being set together.
enum ObjectKind { kBodyObject = 1, kColliderObject = 2 };

float maxOf(const Vec3& v) {
  return std::max(v.x, std::max(v.y, v.z));
}
float minOf(const Vec3& v) {
  return std::min(v.x, std::min(v.y, v.z));
}

bool finite(const btVector3& o, const btQuaternion& q) {
  return std::isfinite(o.x()) && std::isfinite(o.y()) && std::isfinite(o.z()) &&
         std::isfinite(q.w()) && std::isfinite(q.x());
}

// Equal up to the rounding of a transform chain (q and -q are one rotation).
bool near(const Pose& a, const Pose& b) {
  Vec3 d = a.p - b.p;
  // The position tolerance grows with the distance from the origin, as float rounding does: 1e-5
  // at the origin, 1e-3 for a pose 99 units away. prepare() depends on this slack, since a child's
  // pose relative to a moving body comes out slightly different each time, and an exact test would
  // rebuild the body over and over.
  float tol = 1e-5f * (1 + a.p.length());
  if (std::fabs(d.x) > tol || std::fabs(d.y) > tol || std::fabs(d.z) > tol) return false;
  // A negative dot product means the two quaternions lie on opposite sides, so b is negated before
  // the components are compared.
  float s = a.q.w * b.q.w + a.q.x * b.q.x + a.q.y * b.q.y + a.q.z * b.q.z < 0 ? -1.0f : 1.0f;
  return std::fabs(a.q.w - s * b.q.w) < 1e-5f && std::fabs(a.q.x - s * b.q.x) < 1e-5f &&
         std::fabs(a.q.y - s * b.q.y) < 1e-5f && std::fabs(a.q.z - s * b.q.z) < 1e-5f;
}

bool identity(const btTransform& t) {
  // The rotation counts as none when |w| is close to 1, which covers q and -q alike. rebuildBody
  // uses this to decide whether a collider's shape can serve as the body's shape without a
  // compound around it.
  return t.getOrigin().length2() < 1e-12f && std::fabs(std::fabs(t.getRotation().w()) - 1) < 1e-7f;
}

// Game-engine drag (v *= 1 / (1 + drag dt) each step) as Bullet's per-second damping.
float damping(float drag, float dt) {
  if (drag <= 0) return 0;
  // Bullet multiplies the velocity by pow(1 - damping, dt) in each step, so the wanted factor per
  // step is raised to 1/dt here to make that come out equal. With drag 1 and dt 1/120 the factor
  // is 120/121, or 0.9917, and the damping is about 0.63. The result holds for this dt only, so
  // callers must pass the real step length.
  float per = 1.0f / (1.0f + drag * dt);
  return std::clamp(1.0f - std::pow(per, 1.0f / dt), 0.0f, 1.0f);
}

// A static triangle mesh per primitive, shared by every collider scaled from it.
btBvhTriangleMeshShape* baseTriangleMesh(const PrimitiveMesh* m) {
  // Bullet's index array and the mesh shape keep pointers into verts and idx instead of copying
  // them, so all four live together in one heap entry. Members are destroyed in reverse order, so
  // the shape goes before the arrays it reads.
  struct Entry {
    std::vector<btScalar> verts;
    std::vector<int> idx;
    std::unique_ptr<btTriangleIndexVertexArray> array;
    std::unique_ptr<btBvhTriangleMeshShape> shape;
  };
  static std::mutex mu;
  static std::map<const PrimitiveMesh*, std::unique_ptr<Entry>> cache;
  std::lock_guard<std::mutex> lock(mu);
  // The key is the mesh's address. That works because primitiveMesh() caches its meshes, so equal
  // primitives give the same pointer and one bounding volume tree serves all of their scaled
  // colliders.
  auto& e = cache[m];
  if (!e) {
    e = std::make_unique<Entry>();
    for (const Vec3& v : m->vertices) e->verts.insert(e->verts.end(), {v.x, v.y, v.z});
    e->idx = m->triangles;
    e->array = std::make_unique<btTriangleIndexVertexArray>(
        static_cast<int>(e->idx.size() / 3), e->idx.data(), static_cast<int>(3 * sizeof(int)),
        static_cast<int>(m->vertices.size()), e->verts.data(),
        static_cast<int>(3 * sizeof(btScalar)));
    e->shape = std::make_unique<btBvhTriangleMeshShape>(e->array.get(), true);
  }
  return e->shape.get();
}

// An unknown name falls back to the box primitive. meshName() makes the same choice for the name,
// and buildShape needs both to agree, because it picks the shape by name and takes the bounds and
// vertices from the mesh.
const PrimitiveMesh* meshFor(const MeshCollider& m, bool warn) {
  const PrimitiveMesh* prim = primitiveMesh(m.mesh, m.inner, m.arc);
  if (!prim) {
    if (warn)
      log::line("MeshCollider on \"" + m.gameObject().path() + "\": unknown mesh \"" + m.mesh +
                "\" (expected box, sphere, cylinder, plane, torus, ring or wedge); using a box");
    prim = primitiveMesh("box");
  }
  return prim;
}

std::string meshName(const MeshCollider& m) {
  return isPrimitiveMesh(m.mesh) ? m.mesh : std::string("box");
}

std::unique_ptr<btConvexHullShape> hullOf(const PrimitiveMesh& m, const Vec3& s, float margin) {
  auto hull = std::make_unique<btConvexHullShape>();
  // Passing false puts off the recalculation of the bounds, which would otherwise run once per
  // vertex. recalcLocalAabb() below then has to run before the hull is used, or its box would not
  // cover the points.
  for (const Vec3& v : m.vertices) hull->addPoint(bt(v.scaled(s)), false);
  hull->recalcLocalAabb();
  hull->setMargin(margin);
  return hull;
}

// Takes half extents and returns two more values through references: thin, the smallest half
// extent, which detect() compares with the distance moved, and volume, which rebuildBody uses as
// the weight for the centre of mass. The other builders fill them in the same way.
std::unique_ptr<btBoxShape> boxShape(const Vec3& half, float& thin, float& volume) {
  Vec3 h{std::max(half.x, kMinExtent), std::max(half.y, kMinExtent), std::max(half.z, kMinExtent)};
  auto s = std::make_unique<btBoxShape>(bt(h));
  // The margin shrinks with the shape so that it stays a small part of it: a unit cube (half
  // extent 0.5) gets the full 0.04, a box with half extent 0.1 gets 0.02.
  s->setMargin(std::min(0.04f, 0.2f * minOf(h)));
  thin = minOf(h);
  volume = 8 * h.x * h.y * h.z;
  return s;
}

// Takes the radius and half the height, with the axis along y. Both are clamped before the margin,
// thin and volume are derived, so these describe the shape that is really built.
std::unique_ptr<btCylinderShape> cylinderShape(float r, float hh, float& thin, float& volume) {
  r = std::max(r, kMinExtent);
  hh = std::max(hh, kMinExtent);
  auto s = std::make_unique<btCylinderShape>(btVector3(r, hh, r));
  s->setMargin(std::min(0.04f, 0.2f * std::min(r, hh)));
  thin = std::min(r, hh);
  volume = kPi * r * r * 2 * hh;
  return s;
}

std::unique_ptr<btSphereShape> sphereShape(float r, float& thin, float& volume) {
  r = std::max(r, kMinExtent);
  thin = r;
  volume = 4.0f / 3.0f * kPi * r * r * r;
  return std::make_unique<btSphereShape>(r);
}

// Records whether a narrow-phase query found penetration.
struct PenetrationResult : btManifoldResult {
  PenetrationResult(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b)
      : btManifoldResult(a, b) {}
  // Replaces the base version, which would write into a contact manifold; overlapping() supplies
  // none. Depth is negative for penetration, so shapes that just touch at depth 0, or are apart,
  // do not count as a hit.
  void addContactPoint(const btVector3&, const btVector3&, btScalar depth) override {
    if (depth < 0) hit = true;
  }
  bool hit = false;
};

struct SweepHit : btCollisionWorld::ConvexResultCallback {
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool) override {
    hit = true;
    // Returning the hit fraction and storing it as the closest one lets Bullet ignore later hits
    // that are farther along the sweep. detect() only looks at whether there was a hit at all.
    m_closestHitFraction = r.m_hitFraction;
    return r.m_hitFraction;
  }
  bool hit = false;
};

// Collects the objects behind the broadphase proxies. It appends, so the caller has to empty the
// list between queries; returning true keeps the tree walk going.
struct Gather : btBroadphaseAabbCallback {
  explicit Gather(std::vector<const btCollisionObject*>& out) : out(out) {}
  bool process(const btBroadphaseProxy* p) override {
    out.push_back(static_cast<const btCollisionObject*>(p->m_clientObject));
    return true;
  }
  std::vector<const btCollisionObject*>& out;
};

bool aabbOverlap(const btVector3& amin, const btVector3& amax, const btVector3& bmin,
                 const btVector3& bmax) {
  // The comparisons include equality, so boxes that share only a face pass on to the exact test,
  // which then decides.
  return amin.x() <= bmax.x() && amax.x() >= bmin.x() && amin.y() <= bmax.y() &&
         amax.y() >= bmin.y() && amin.z() <= bmax.z() && amax.z() >= bmin.z();
}

}  // namespace

// Closest point on triangle abc to p (Ericson, Real-Time Collision Detection 5.1.5).
Vec3 closestOnTriangle(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c) {
  Vec3 ab = b - a, ac = c - a, ap = p - a;
  float d1 = ab.dot(ap), d2 = ac.dot(ap);
  // The code first tries the corner regions and the edge regions of the triangle, using dot
  // products of p's offsets with the two edges from a. d1 and d2 both at or below 0 mean that p
  // lies behind a along both edges, so a itself is closest.
  if (d1 <= 0 && d2 <= 0) return a;
  Vec3 bp = p - b;
  float d3 = ab.dot(bp), d4 = ac.dot(bp);
  if (d3 >= 0 && d4 <= d3) return b;
  float vc = d1 * d4 - d3 * d2;
  // vc, and vb and va below, are the unscaled barycentric weights of c, b and a. A weight at or
  // below 0 puts p on the outer side of the opposite edge, and the sign tests beside it make sure
  // that p projects within that edge, not past its ends.
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
  Vec3 cp = p - c;
  float d5 = ab.dot(cp), d6 = ac.dot(cp);
  if (d6 >= 0 && d5 <= d6) return c;
  float vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
  float va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
    return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
  // p projects inside the face, so the weights are scaled to sum to 1. For a (0,0,0), b (1,0,0), c
  // (0,1,0) and p (0.25, 0.25, 1), va is 0.5 and vb and vc are 0.25 each, which gives (0.25, 0.25,
  // 0).
  float denom = 1 / (va + vb + vc);
  return a + ab * (vb * denom) + ac * (vc * denom);
}

Pose worldPose(const GameObject& o) {
  Pose pose;
  o.transform.worldPose(pose.p, pose.q);
  return pose;
}

// Puts the smaller serial in the upper half, so (3, 7) and (7, 3) give the same key and a pair is
// found whichever side asks. forgetPairs() takes the key apart again, and sorting by key orders
// pairs by their older collider.
uint64_t pairKey(uint32_t a, uint32_t b) {
  if (a > b) std::swap(a, b);
  return (static_cast<uint64_t>(a) << 32) | b;
}

// What matches none of the casts is treated as a box, and shapeKey() and sameShape() then
// static_cast it to BoxCollider. A new collider type needs its own kind and a branch here before
// it can go through them.
Kind kindOf(const Collider& c) {
  if (dynamic_cast<const SphereCollider*>(&c)) return Kind::kSphere;
  if (dynamic_cast<const CylinderCollider*>(&c)) return Kind::kCylinder;
  if (dynamic_cast<const MeshCollider*>(&c)) return Kind::kMesh;
  return Kind::kBox;
}

// Captures what the Bullet shape depends on, so refreshShape can tell when it has to be rebuilt. A
// new collider field that affects the shape belongs here and in sameShape() as well; missing from
// the comparison, a change to it would leave the old shape in place.
ShapeKey shapeKey(const Collider& c, Kind kind, const Vec3& absScale, bool hull) {
  ShapeKey k;
  k.kind = kind;
  k.scale = absScale;
  k.hull = hull;
  switch (kind) {
    case Kind::kBox:
      k.size = static_cast<const BoxCollider&>(c).size;
      break;
    case Kind::kSphere:
      k.radius = static_cast<const SphereCollider&>(c).radius;
      break;
    case Kind::kCylinder:
      k.radius = static_cast<const CylinderCollider&>(c).radius;
      k.height = static_cast<const CylinderCollider&>(c).height;
      break;
    case Kind::kMesh: {
      auto& m = static_cast<const MeshCollider&>(c);
      k.mesh = m.mesh;
      k.convex = m.convex;
      if (m.mesh == "torus" || m.mesh == "ring") {
        // Copied for torus and ring only, so changing inner or arc on a box or sphere mesh does
        // not trigger a rebuild that would give the same shape.
        k.inner = m.inner;
        k.arc = m.arc;
      }
      break;
    }
  }
  return k;
}

// Compares the collider's current fields with the stored key directly instead of building a second
// key. It runs for each collider in every prepare(), and the early exit on kind, hull and scale
// settles many changes first.
bool sameShape(const ShapeKey& key, const Collider& c, Kind kind, const Vec3& absScale, bool hull) {
  // The fields shapeKey leaves alone for this kind are at their defaults in both.
  if (key.kind != kind || key.hull != hull || !(key.scale == absScale)) return false;
  switch (kind) {
    case Kind::kBox:
      return key.size == static_cast<const BoxCollider&>(c).size;
    case Kind::kSphere:
      return key.radius == static_cast<const SphereCollider&>(c).radius;
    case Kind::kCylinder: {
      auto& y = static_cast<const CylinderCollider&>(c);
      return key.radius == y.radius && key.height == y.height;
    }
    case Kind::kMesh: {
      auto& m = static_cast<const MeshCollider&>(c);
      bool round = m.mesh == "torus" || m.mesh == "ring";
      return key.mesh == m.mesh && key.convex == m.convex && key.inner == (round ? m.inner : 0) &&
             key.arc == (round ? m.arc : 0);
    }
  }
  return false;
}

// Builds from the key's absolute sizes and scale, so mirrored objects get ordinary positive
// shapes. Simple kinds return at once. Mesh colliders prefer an exact Bullet primitive, then a
// convex hull, then the shared triangle mesh. thin and volume are set on each of these paths.
std::unique_ptr<btCollisionShape> buildShape(const Collider& c, const ShapeKey& key, float& thin,
                                             float& volume) {
  const Vec3& s = key.scale;
  switch (key.kind) {
    case Kind::kBox:
      return boxShape(absv(key.size).scaled(s) * 0.5f, thin, volume);
    case Kind::kSphere:
      // A sphere cannot be stretched, so the largest axis of the scale sets its radius: radius 0.5
      // under scale (1, 3, 2) gives 1.5. The cylinder below does the same with x and z, while y
      // scales its height.
      return sphereShape(std::fabs(key.radius) * maxOf(s), thin, volume);
    case Kind::kCylinder:
      return cylinderShape(std::fabs(key.radius) * std::max(s.x, s.z),
                           std::fabs(key.height) * 0.5f * s.y, thin, volume);
    case Kind::kMesh:
      break;
  }
  auto& mc = static_cast<const MeshCollider&>(c);
  const PrimitiveMesh* prim = meshFor(mc, true);
  std::string name = meshName(mc);
  // Bullet's sphere needs an even scale on all axes and its cylinder an even one across x and z. A
  // sphere mesh scaled to (1, 2, 1) therefore goes on to the hull code below instead of becoming a
  // rounder shape than its mesh.
  bool uniform = s.x == s.y && s.y == s.z;
  if (name == "box") return boxShape(s * 0.5f, thin, volume);
  if (name == "sphere" && uniform) return sphereShape(0.5f * s.x, thin, volume);
  if (name == "cylinder" && s.x == s.z) return cylinderShape(0.5f * s.x, s.y, thin, volume);
  Vec3 lo = prim->boundsMin.scaled(s), hi = prim->boundsMax.scaled(s);
  Vec3 ext = hi - lo;
  thin = 0.5f * minOf(ext);
  // The volume of the bounding box stands in for the mesh's own, with each side at least 1e-3 so
  // that flat meshes still have weight. A plane at scale 1 measures 10 x 0 x 10 and counts as 10 *
  // 0.001 * 10 = 0.1.
  volume = std::max(ext.x, 1e-3f) * std::max(ext.y, 1e-3f) * std::max(ext.z, 1e-3f);
  if (key.hull || key.convex || prim->convex)
    return hullOf(*prim, s, std::min(0.01f, std::max(0.001f, 0.1f * thin)));
  Vec3 sc{std::max(s.x, kMinExtent), std::max(s.y, kMinExtent), std::max(s.z, kMinExtent)};
  thin = 0;  // hollow: never swept
  return std::make_unique<btScaledBvhTriangleMeshShape>(baseTriangleMesh(prim), bt(sc));
}

// --- world ---

WorldImpl::WorldImpl(Engine& e) : engine(e), stepLength(1.0f / kStepRate) {
  makeWorld();
}

WorldImpl::~WorldImpl() {
  dropWorld();
}

// Each part is built on the ones before it: the dispatcher needs the configuration, and the world
// needs all four. dropWorld() takes them down in the opposite order for the same reason.
void WorldImpl::makeWorld() {
  // Bullet's default pools (4096 contact manifolds and as many collision algorithms) are
  // made up front: several MB, a tenth of a headless start. A level has a few dozen at once,
  // and a full pool hands out heap memory instead, with the same results.
  btDefaultCollisionConstructionInfo pools;
  pools.m_defaultMaxPersistentManifoldPoolSize = 64;
  pools.m_defaultMaxCollisionAlgorithmPoolSize = 64;
  config = std::make_unique<btDefaultCollisionConfiguration>(pools);
  dispatcher = std::make_unique<btCollisionDispatcher>(config.get());
  broadphase = std::make_unique<btDbvtBroadphase>();
  solver = std::make_unique<btSequentialImpulseConstraintSolver>();
  world = std::make_unique<SteppedWorld>(dispatcher.get(), broadphase.get(), solver.get(),
                                         config.get());
  // gravity is a member of WorldImpl and outlives the Bullet world, so a value set through
  // PhysicsWorld::setGravity is applied here. clearWorld() leaves it alone too.
  world->setGravity(gravity);
  // Static and trigger objects get their boxes updated when they move.
  world->setForceUpdateAllAabbs(false);
  accumulator = 0;
  nextSerial = 1;
  structureDirty = true;
}

void WorldImpl::clearWorld() {
  // Bullet lets go of every object (its broadphase entry, its pairs and contact manifolds)
  // while the objects still exist.
  btCollisionObjectArray& objects = world->getCollisionObjectArray();
  // Runs from the end because Bullet fills a removed object's place with the last one in the
  // array. Going backwards, the entries still to visit keep their places.
  for (int i = objects.size() - 1; i >= 0; --i) {
    btCollisionObject* o = objects[i];
    if (btRigidBody* rb = btRigidBody::upcast(o))
      world->removeRigidBody(rb);
    else
      world->removeCollisionObject(o);
  }
  // Empty now: the broadphase and the solver start over exactly as freshly made ones do, so
  // a scene plays the same after a switch as in a new process.
  broadphase->resetPool(dispatcher.get());
  solver->reset();
  // The serials restart at 1 below, so the overlaps recorded under the old ones have to go as
  // well, or a new pair could match an old key and lose its entry event. steps is not reset:
  // stepCount() keeps counting across scenes.
  forgetObjects();
  accumulator = 0;
  nextSerial = 1;
  structureDirty = true;
}

void WorldImpl::dropWorld() {
  // The world lets go of every object's broadphase entry while the objects still exist.
  world.reset();
  forgetObjects();
  solver.reset();
  broadphase.reset();
  dispatcher.reset();
  config.reset();
}

// Clears the components' impl_ pointers before the implementations they point to are destroyed.
// The caller must already have taken the Bullet objects out of the world, since clearing the lists
// frees them.
void WorldImpl::forgetObjects() {
  for (auto& c : colliders)
    if (c) c->collider->impl_ = nullptr;
  for (auto& b : bodies)
    if (b) b->rb->impl_ = nullptr;
  colliders.clear();
  bodies.clear();
  bodyByObject.clear();
  retired.clear();
  overlaps.clear();
  removedBodies = removedColliders = 0;
  triggerCount = 0;
}

void WorldImpl::addBody(Rigidbody& rb) {
  auto b = std::make_unique<Rigidbody::Impl>();
  b->world = this;
  b->rb = &rb;
  b->serial = nextSerial++;
  b->slot = bodies.size();
  b->object = &rb.gameObject();
  // The initial velocity counts only the first time the component is added. After that
  // restVelocity_ holds what removeBody() saved, so a body that is switched off and on again
  // carries on at its old speed.
  if (!rb.velocitySet_) {
    rb.restVelocity_ = rb.initialVelocity_;
    rb.velocitySet_ = true;
  }
  b->vel = rb.restVelocity_;
  b->ang = rb.restAngular_;
  // The btRigidBody does not exist yet: rebuildBody makes it during the next prepare(). Until then
  // the velocities wait in vel and ang, and these flags tell currentVelocity and currentAngular to
  // read them there.
  b->pendingVel = b->pendingAng = true;
  b->kinematic = rb.kinematic_;
  rb.impl_ = b.get();
  // emplace does nothing when the object already has a body, so of two bodies on one object the
  // first keeps the colliders until it is removed.
  bodyByObject.emplace(b->object, b.get());
  bodies.push_back(std::move(b));
  structureDirty = true;
}

namespace {
Vec3 currentVelocity(const Rigidbody::Impl& b) {
  if (b.pendingVel || !b.body) return b.vel;
  return vec(b.body->getLinearVelocity());
}
Vec3 currentAngular(const Rigidbody::Impl& b) {
  if (b.pendingAng || !b.body) return b.ang;
  return vec(b.body->getAngularVelocity());
}
// Bodies resting on something that goes away must not stay asleep in the air.
void wake(btBroadphaseInterface& bp, const btCollisionObject& o) {
  btVector3 lo, hi;
  // Computes the box from the shape and its transform and widens it by 0.1 on each side, so that
  // bodies resting against it with a small gap are found too. It must run while the object still
  // has its shape, hence before the removal.
  o.getCollisionShape()->getAabb(o.getWorldTransform(), lo, hi);
  std::vector<const btCollisionObject*> found;
  Gather g(found);
  bp.aabbTest(lo - btVector3(0.1f, 0.1f, 0.1f), hi + btVector3(0.1f, 0.1f, 0.1f), g);
  for (const btCollisionObject* f : found)
    if (!f->isStaticOrKinematicObject()) const_cast<btCollisionObject*>(f)->activate(true);
}
}  // namespace

void WorldImpl::removeBody(Rigidbody& rb) {
  Rigidbody::Impl* b = rb.impl_;
  if (!b) return;
  // Has to be read before the Bullet body is destroyed below. A kinematic body's velocity only
  // follows from how it was moved, so nothing is kept of it.
  rb.restVelocity_ = b->kinematic ? Vec3{} : currentVelocity(*b);
  rb.restAngular_ = b->kinematic ? Vec3{} : currentAngular(*b);
  for (Collider::Impl* c : b->colliders) {
    // The colliders stay alive without a body. prepare() finds them a new one, or makes them
    // static, because structureDirty is set at the end; clearing relValid makes it work out their
    // placement afresh.
    c->body = nullptr;
    c->relValid = false;
  }
  b->colliders.clear();
  if (b->body && b->inWorld) {
    wake(*broadphase, *b->body);
    world->removeRigidBody(b->body.get());
  }
  b->body.reset();
  // The compound points at collider shapes only: nothing else refers to it now.
  b->compound.reset();
  auto it = bodyByObject.find(b->object);
  if (it != bodyByObject.end() && it->second == b) {
    bodyByObject.erase(it);
    // Another body on the same object takes over.
    for (auto& o : bodies)
      if (o && o.get() != b && o->object == b->object) {
        bodyByObject.emplace(o->object, o.get());
        break;
      }
  }
  rb.impl_ = nullptr;
  // Only empties the slot, so the other bodies' slot numbers stay right and loops that are running
  // over the list are not disturbed. prepare() closes the gaps later, and until then loops over
  // bodies must expect null entries.
  bodies[b->slot].reset();
  ++removedBodies;
  structureDirty = true;
}

void WorldImpl::addCollider(Collider& c) {
  auto ci = std::make_unique<Collider::Impl>();
  ci->world = this;
  ci->collider = &c;
  ci->serial = nextSerial++;
  ci->slot = colliders.size();
  ci->kind = kindOf(c);
  c.impl_ = ci.get();
  colliders.push_back(std::move(ci));
  structureDirty = true;
}

void WorldImpl::removeCollider(Collider& c) {
  Collider::Impl* ci = c.impl_;
  if (!ci) return;
  // Drops the pairs recorded under this serial while it is still known. A collider that is added
  // again gets a new serial, so it enters a trigger anew even if it never moved.
  forgetPairs(ci->serial);
  if (ci->object) {
    wake(*broadphase, *ci->object);
    world->removeCollisionObject(ci->object.get());
    ci->object.reset();
  }
  if (ci->body) {
    auto& list = ci->body->colliders;
    list.erase(std::remove(list.begin(), list.end(), ci), list.end());
    ci->body->dirty = true;
    // Losing a collider can take away a body's support or shift its centre of mass, so it must not
    // stay asleep.
    if (ci->body->body) ci->body->body->activate(true);
    ci->body = nullptr;
  }
  // The body's compound may still hold the shape until its rebuild.
  retire(std::move(ci->shape));
  c.impl_ = nullptr;
  colliders[ci->slot].reset();
  ++removedColliders;
  structureDirty = true;
}

void WorldImpl::forgetPairs(uint32_t serial) {
  // Checks all recorded pairs, since the set is keyed by pair and not by collider. A key's upper
  // half is the smaller serial and its lower half the larger one, as pairKey() packs them.
  for (auto it = overlaps.begin(); it != overlaps.end();) {
    uint32_t a = static_cast<uint32_t>(*it >> 32), b = static_cast<uint32_t>(*it);
    if (a == serial || b == serial)
      it = overlaps.erase(it);
    else
      ++it;
  }
}

Rigidbody::Impl* WorldImpl::resolveBody(const GameObject* o) const {
  // Starts at the object itself and climbs through its parents, so the nearest body wins: a
  // collider under a child with its own body belongs to that child, not to the body further up.
  // nullptr means that the collider is static.
  for (; o; o = o->parent()) {
    auto it = bodyByObject.find(o);
    if (it != bodyByObject.end()) return it->second;
  }
  return nullptr;
}

void WorldImpl::attach(Collider::Impl& c, Rigidbody::Impl* nb) {
  if (c.body == nb) return;
  if (c.body) {
    auto& list = c.body->colliders;
    list.erase(std::remove(list.begin(), list.end(), &c), list.end());
    c.body->dirty = true;
  }
  c.body = nb;
  c.relValid = false;
  if (nb) {
    auto& list = nb->colliders;
    // Keeps the list sorted by serial, so the order of the compound's children and of the sums for
    // the centre of mass depends on creation order, not on when colliders were attached.
    auto pos = std::lower_bound(
        list.begin(), list.end(), &c,
        [](const Collider::Impl* x, const Collider::Impl* y) { return x->serial < y->serial; });
    list.insert(pos, &c);
    nb->dirty = true;
  }
}

void WorldImpl::refreshShape(Collider::Impl& c) {
  Collider& col = *c.collider;
  c.scale = col.transform().lossyScale();
  // Triggers and colliders on non-kinematic bodies use a convex shape: a triangle mesh is only a
  // surface, and Bullet's is meant for objects that the simulation does not move. The component's
  // own kinematic_ is read, not the body's recorded state, so a switch gets the right shape before
  // rebuildBody runs in the same prepare().
  bool hull = col.isTrigger || (c.body && !c.body->rb->kinematic_);
  Vec3 absScale = absv(c.scale);
  if (c.built && sameShape(c.key, col, c.kind, absScale, hull)) return;
  ShapeKey key = shapeKey(col, c.kind, absScale, hull);
  c.key = std::move(key);
  c.built = true;
  // The old shape is set aside, not destroyed, because a body's compound may still point to it
  // until the rebuild later in prepare().
  retire(std::move(c.shape));
  c.shape = buildShape(col, c.key, c.thin, c.volume);
  c.queryHull.reset();
  if (c.body && !col.isTrigger) c.body->dirty = true;
  if (c.object) {
    world->removeCollisionObject(c.object.get());
    c.object.reset();  // made again by refreshStandalone
  }
}

void WorldImpl::refreshStandalone(Collider::Impl& c) {
  bool trigger = c.collider->isTrigger;
  // A collider needs its own collision object if it is a trigger or has no body. Solid colliders
  // on a body are part of that body's shape instead, and a second object would make them collide
  // twice.
  bool needs = trigger || !c.body;
  int group = trigger ? kTriggerGroup : kStaticGroup;
  // The filter group is fixed when an object is added, so a static collider that turns into a
  // trigger, or the other way round, has its object removed and made again. Bodies nearby are
  // woken because their support may be gone.
  if (c.object && (!needs || c.object->getBroadphaseHandle()->m_collisionFilterGroup != group)) {
    wake(*broadphase, *c.object);
    world->removeCollisionObject(c.object.get());
    c.object.reset();
  }
  if (!needs || c.object) return;
  c.object = std::make_unique<btCollisionObject>();
  c.object->setCollisionShape(c.shape.get());
  int flags = btCollisionObject::CF_STATIC_OBJECT;
  if (trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  c.object->setCollisionFlags(flags);
  c.object->setUserIndex(kColliderObject);
  c.object->setUserPointer(&c);
  // For a collider on a body this is the body's transform times local, already correct. Without a
  // body it is still the identity here, and syncPlacements() puts the object in its place because
  // poseValid is cleared below.
  c.object->setWorldTransform(c.worldTransform());
  c.object->forceActivationState(ISLAND_SLEEPING);
  c.poseValid = false;
  // Triggers get mask 0, so the broadphase forms no pairs for them; detect() looks for their
  // overlaps itself. Solid static colliders pair with dynamic bodies only.
  world->addCollisionObject(c.object.get(), group, trigger ? 0 : kDynamicGroup);
}

void WorldImpl::applyMotionParams(Rigidbody::Impl& b) {
  Rigidbody& rb = *b.rb;
  btRigidBody& body = *b.body;
  // Recorded for kinematic bodies too, before the early return. Otherwise prepare() would see a
  // difference and call this again each time.
  b.gravity = rb.gravity_;
  b.drag = rb.drag_;
  b.angularDrag = rb.angularDrag_;
  if (b.kinematic) return;
  if (rb.gravity_) {
    // Bullet gives a body the world's gravity when it is added unless this flag is set, so both
    // the flag and the body's own gravity have to be changed. The mass must be set before
    // setGravity(), which stores a force, not an acceleration.
    body.setFlags(body.getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
    body.setGravity(gravity);
  } else {
    body.setFlags(body.getFlags() | BT_DISABLE_WORLD_GRAVITY);
    body.setGravity(btVector3(0, 0, 0));
  }
  body.setDamping(damping(rb.drag_, stepLength), damping(rb.angularDrag_, stepLength));
  body.activate(true);
}

// Turns the body's colliders into one Bullet shape around their centre of mass and creates or
// updates the btRigidBody. It needs the current shape and rel of each collider, so prepare() calls
// it after working those out. A dynamic body that stays dynamic keeps its velocity.
void WorldImpl::rebuildBody(Rigidbody::Impl& b) {
  Rigidbody& rb = *b.rb;
  bool wasKinematic = b.body && b.kinematic;
  bool kinematic = rb.kinematic_;

  std::vector<Collider::Impl*> solids;
  for (Collider::Impl* c : b.colliders)
    if (!c->collider->isTrigger && c->shape) solids.push_back(c);

  // Centre of mass: the volume-weighted centre of the solid colliders.
  Vec3 com;
  float total = 0;
  for (Collider::Impl* c : solids) {
    // A collider of volume 1 at x = 0 and one of volume 3 at x = 2 put the centre at (0 + 6) / 4 =
    // 1.5. Triggers are not in solids and add nothing.
    com += c->rel.p * c->volume;
    total += c->volume;
  }
  com = total > 0 ? com / total : Vec3{};
  if (solids.empty()) com = {};
  b.com = com;
  // Bullet takes a body's origin as its centre of mass, so placements are shifted by com. Triggers
  // need this as well, since placeAttached() puts them at the body's transform times local.
  for (Collider::Impl* c : b.colliders) c->local = btTransform(bt(c->rel.q), bt(c->rel.p - com));

  btCollisionShape* shape = nullptr;
  std::unique_ptr<btCompoundShape> oldCompound = std::move(b.compound);
  // A lone collider sits exactly at the centre of mass, so its offset vanishes and a compound is
  // needed only if it is rotated against the body.
  if (solids.size() == 1 && identity(solids[0]->local)) {
    shape = solids[0]->shape.get();
  } else if (solids.empty()) {
    // Gives a body without solid colliders a shape and an inertia, so that it can still fall and
    // turn. The mask is set to 0 further down, so this small sphere collides with nothing.
    if (!b.placeholder) b.placeholder = std::make_unique<btSphereShape>(0.05f);
    shape = b.placeholder.get();
  } else {
    b.compound = std::make_unique<btCompoundShape>(true, static_cast<int>(solids.size()));
    for (Collider::Impl* c : solids) b.compound->addChildShape(c->local, c->shape.get());
    shape = b.compound.get();
  }

  // Bullet treats mass 0 as immovable, which is right for a kinematic body. The lower limit keeps
  // a dynamic body with mass 0 from turning static.
  float mass = kinematic ? 0 : std::max(rb.mass_, 1e-6f);
  btVector3 inertia(0, 0, 0);
  if (!kinematic) shape->calculateLocalInertia(mass, inertia);

  if (!b.body) {
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
    b.body = std::make_unique<btRigidBody>(info);
    b.body->setUserIndex(kBodyObject);
    b.body->setUserPointer(&b);
    b.poseValid = false;
  } else {
    // The body is taken out and added again below because its filter group, mask and cached pairs
    // belong to the old shape and kind.
    if (b.inWorld) world->removeRigidBody(b.body.get());
    b.body->setCollisionShape(shape);
    b.body->setMassProps(mass, inertia);
    b.body->updateInertiaTensor();
  }
  b.inWorld = false;
  b.box.valid = false;  // a new shape may sit where the old one was
  retire(std::move(oldCompound));

  btRigidBody& body = *b.body;
  int flags = body.getCollisionFlags();
  if (kinematic) {
    body.setCollisionFlags(flags | btCollisionObject::CF_KINEMATIC_OBJECT);
    // Keeps a kinematic body active even while it stands still, since the steps skip sleeping
    // bodies when they update boxes and derive kinematic velocities.
    body.forceActivationState(DISABLE_DEACTIVATION);
    body.setLinearVelocity(btVector3(0, 0, 0));
    body.setAngularVelocity(btVector3(0, 0, 0));
  } else {
    body.setCollisionFlags(flags & ~btCollisionObject::CF_KINEMATIC_OBJECT);
    body.forceActivationState(ACTIVE_TAG);
    body.setDeactivationTime(0);
    if (wasKinematic) {
      body.setLinearVelocity(btVector3(0, 0, 0));
      body.setAngularVelocity(btVector3(0, 0, 0));
    }
  }
  b.kinematic = kinematic;
  // Stores the mass as the component has it, not the clamped one. prepare() compares the two, and
  // a component mass of 0 would otherwise ask for a rebuild every time.
  b.mass = rb.mass_;
  applyMotionParams(b);

  // Placement from the object.
  Pose pose = worldPose(*b.object);
  // The object's pose is at its own origin, the Bullet body's at the centre of mass, so com is
  // rotated into the world and added. writeBack() subtracts the same offset on the way back.
  btTransform t(bt(pose.q), bt(pose.p + pose.q.rotate(com)));
  body.setWorldTransform(t);
  // Bullet derives a kinematic body's velocity from the difference between this transform and the
  // world transform. Setting both alike keeps the new placement from being taken for a fast
  // motion.
  body.setInterpolationWorldTransform(t);
  body.setInterpolationLinearVelocity(btVector3(0, 0, 0));
  body.setInterpolationAngularVelocity(btVector3(0, 0, 0));
  b.lastPose = pose;
  b.poseValid = true;
  b.prev = t;
  b.moving = false;

  int group = kinematic ? kKinematicGroup : kDynamicGroup;
  int mask = kinematic ? kDynamicGroup : (kDynamicGroup | kStaticGroup | kKinematicGroup);
  if (solids.empty()) mask = 0;
  world->addRigidBody(&body, group, mask);
  b.inWorld = true;

  if (!kinematic) {
    // Applies the velocities that were waiting for a body to exist. On a kinematic body they are
    // not used, and the flags are cleared either way.
    if (b.pendingVel) body.setLinearVelocity(bt(b.vel));
    if (b.pendingAng) body.setAngularVelocity(bt(b.ang));
  }
  b.pendingVel = b.pendingAng = false;
  b.dirty = false;
  placeAttached(b);
}

void WorldImpl::placeAttached(Rigidbody::Impl& b) {
  if (!b.body) return;
  const btTransform& t = b.body->getWorldTransform();
  for (Collider::Impl* c : b.colliders)
    if (c->object) {
      c->object->setWorldTransform(t * c->local);
      world->updateSingleAabb(c->object.get());
    }
}

void WorldImpl::prepare() {
  // Drop the slots of removed components, keeping creation order.
  if (removedColliders) {
    std::erase_if(colliders, [](const auto& c) { return !c; });
    // The slots must match the new positions, because removeBody() and removeCollider() empty the
    // entry they point at.
    for (size_t i = 0; i < colliders.size(); ++i) colliders[i]->slot = i;
    removedColliders = 0;
  }
  if (removedBodies) {
    std::erase_if(bodies, [](const auto& b) { return !b; });
    for (size_t i = 0; i < bodies.size(); ++i) bodies[i]->slot = i;
    removedBodies = 0;
  }

  // Which body each collider belongs to: only a parent change (which counts as activity) or
  // a body or collider coming or going can change it.
  if (structureDirty || attachStamp != detail::activityStamp) {
    for (auto& c : colliders) attach(*c, resolveBody(&c->collider->gameObject()));
    attachStamp = detail::activityStamp;
  }

  // Kind or mass changes need a rebuild; the rest is set in place.
  for (auto& b : bodies) {
    Rigidbody& rb = *b->rb;
    if (!b->body || rb.kinematic_ != b->kinematic || rb.mass_ != b->mass) b->dirty = true;
    if (b->body && !b->dirty &&
        (rb.gravity_ != b->gravity || rb.drag_ != b->drag || rb.angularDrag_ != b->angularDrag))
      applyMotionParams(*b);
  }

  triggerCount = 0;
  for (auto& c : colliders) {
    // Comes after attach(), because whether a collider needs a convex shape depends on its body,
    // and before the placements below, which use the scale stored here.
    refreshShape(*c);
    if (c->collider->isTrigger) ++triggerCount;
  }

  // Placement of each collider in its body's frame.
  for (auto& b : bodies) {
    bool havePose = false;
    Pose bp;
    for (Collider::Impl* c : b->colliders) {
      const GameObject& co = c->collider->gameObject();
      Vec3 off = c->collider->center.scaled(c->scale);
      Pose rel;
      if (&co == b->object) {
        rel = {off, Quat{}};
      } else {
        if (!havePose) {
          bp = worldPose(*b->object);
          havePose = true;
        }
        Pose cp = worldPose(co);
        Quat inv = bp.q.conjugate();
        // The collider's centre in the world, expressed in the body's frame. With an unrotated
        // body at (10, 0, 0), a child at (12, 0, 0) and an offset of (0, 1, 0), rel.p is (2, 1,
        // 0).
        rel = {inv.rotate(cp.p + cp.q.rotate(off) - bp.p), (inv * cp.q).normalized()};
      }
      if (c->relValid && near(rel, c->rel)) continue;
      c->rel = rel;
      c->relValid = true;
      // Moving a solid collider shifts the centre of mass and the compound, so the body is
      // rebuilt. A trigger is in neither, so it is enough to move its own object.
      if (!c->collider->isTrigger) {
        b->dirty = true;
        continue;
      }
      c->local = btTransform(bt(rel.q), bt(rel.p - b->com));
      if (c->object && b->body && !b->dirty) {
        c->object->setWorldTransform(b->body->getWorldTransform() * c->local);
        world->updateSingleAabb(c->object.get());
      }
    }
  }

  for (auto& b : bodies)
    if (b->dirty) rebuildBody(*b);
  // Must follow the rebuilds, since an object for a trigger on a body is placed by the body's
  // transform and local.
  for (auto& c : colliders) refreshStandalone(*c);

  syncPlacements();
  // Shapes that were set aside are freed only now, after the rebuilds and the refreshed objects
  // have had their chance to switch to the new ones.
  retired.clear();
  structureDirty = false;
}

void WorldImpl::syncPlacements() {
  for (auto& up : bodies) {
    if (!up) continue;
    Rigidbody::Impl& b = *up;
    Pose pose = worldPose(*b.object);
    // An exact comparison with the last pose taken over: a difference means that something outside
    // the simulation moved the object.
    if (b.poseValid && pose == b.lastPose) continue;
    btTransform t(bt(pose.q), bt(pose.p + pose.q.rotate(b.com)));
    btRigidBody& body = *b.body;
    if (b.kinematic) {
      // Outside the steps (a query during the frame) the move waits for them.
      if (!inFrame) continue;
      // Starts from where the body is now, not from its last target, so a second move during the
      // frame continues smoothly. step() spreads the way over the steps that remain.
      b.moveFrom = body.getWorldTransform();
      b.moveTo = t;
      b.moveFromRotation = b.moveFrom.getRotation();
      b.moveToRotation = t.getRotation();
      b.moveStart = substep;
      b.moving = true;
      b.lastPose = pose;
      continue;
    }
    // A dynamic body moved by a script: a jump, not a motion.
    body.setWorldTransform(t);
    body.setInterpolationWorldTransform(t);
    body.activate(true);
    // Moves the starting point of the sweep along, so detect() does not report the triggers that
    // lie between the old place and the new one.
    b.prev = t;
    world->updateSingleAabb(&body);
    b.lastPose = pose;
    b.poseValid = true;
    placeAttached(b);
  }
  for (auto& up : colliders) {
    if (!up) continue;
    Collider::Impl& c = *up;
    // Objects of colliders on a body follow the body through placeAttached(), so only static ones
    // are placed here.
    if (!c.object || c.body) continue;
    Pose pose = worldPose(c.collider->gameObject());
    pose.p += pose.q.rotate(c.collider->center.scaled(c.scale));
    if (c.poseValid && pose == c.lastPose) continue;
    c.object->setWorldTransform(toBt(pose));
    world->updateSingleAabb(c.object.get());
    c.lastPose = pose;
    c.poseValid = true;
  }
}

void WorldImpl::writeBack() {
  // The parent of the last body written: its world was just checked, and writing a child
  // cannot change it, so the next body under the same parent needs no check of its own.
  const GameObject* checked = nullptr;
  for (auto& up : bodies) {
    if (!up) continue;
    Rigidbody::Impl& b = *up;
    // wrote says whether the body was active when the step began. A body that falls asleep during
    // the step has still moved in it and needs this last write; one that slept throughout is
    // skipped.
    if (!b.dynamic() || (!b.wrote && !b.body->isActive())) continue;
    const btTransform& t = b.body->getWorldTransform();
    btQuaternion r = t.getRotation();
    if (!finite(t.getOrigin(), r)) continue;
    Quat q = quat(r);
    Vec3 p = vec(t.getOrigin()) - q.rotate(b.com);
    const GameObject* parent = b.object->parent();
    b.object->transform.setWorldPose(p, q, b.lastPose.p, b.lastPose.q, parent && parent == checked);
    checked = parent;
    if (triggerCount) {
      // Bullet updates the boxes before it moves the bodies, so they show the old placement now.
      // detect() searches by these boxes, which makes this necessary when there are triggers.
      world->updateSingleAabb(b.body.get());
      placeAttached(b);
    }
  }
}

void WorldImpl::step() {
  for (auto& up : bodies) {
    if (!up) continue;
    Rigidbody::Impl& b = *up;
    if (b.moving && b.kinematic) {
      // The part of the way done after this step. With 4 steps and a move that starts at step 0 it
      // is 1/4, 2/4, 3/4 and 1; a move that a callback starts at step 2 gets 1/2 and 1. The body
      // arrives with the frame's last step.
      float a = static_cast<float>(substep - b.moveStart + 1) /
                static_cast<float>(std::max(1, substeps - b.moveStart));
      a = std::min(a, 1.0f);
      btTransform t;
      if (a >= 1) {
        t = b.moveTo;
        b.moving = false;
      } else {
        t.setOrigin(b.moveFrom.getOrigin().lerp(b.moveTo.getOrigin(), a));
        t.setRotation(b.moveFromRotation.slerp(b.moveToRotation, a));
      }
      b.body->setWorldTransform(t);
      // Updates the box after the transform and remembers it, so that updateAabbs() can reuse it
      // during the same step.
      world->updateKinematicAabb(*b.body, b);
      placeAttached(b);
    }
    if (b.hasForce) {
      if (b.dynamic()) {
        b.body->applyCentralForce(b.force);
        b.body->activate(true);
      }
      // Cleared for kinematic bodies too, so a force given to one does not wait and act once it
      // turns dynamic.
      b.force.setZero();
      b.hasForce = false;
    }
    if (b.dynamic()) {
      // The placement before the step, the start of the sweep in detect(). It must be taken just
      // before stepSimulation(), as the distance moved is measured from it.
      b.prev = b.body->getWorldTransform();
      b.wrote = b.body->isActive();
    }
  }
  // One call, one step: the forces above belong to it and Bullet clears them after.
  world->stepSimulation(stepLength, 0, stepLength);
  ++steps;
  writeBack();
}

// The cheap tests that a pair must pass before any geometry is checked. Colliders on one body are
// left out as they move together, and so are objects about to be destroyed.
bool WorldImpl::eligible(const Collider::Impl& a, const Collider::Impl& b) const {
  if (&a == &b || !a.shape || !b.shape) return false;
  if (!a.body && !b.body) return false;  // two static colliders never meet
  if (a.body && a.body == b.body) return false;
  if (a.collider->gameObject().destroyPending() || b.collider->gameObject().destroyPending())
    return false;
  return true;
}

bool WorldImpl::overlapping(const Collider::Impl& a, const Collider::Impl& b) {
  btTransform ta = a.worldTransform(), tb = b.worldTransform();
  btCollisionObjectWrapper wa(nullptr, a.shape.get(), a.host(), ta, -1, -1);
  btCollisionObjectWrapper wb(nullptr, b.shape.get(), b.host(), tb, -1, -1);
  // Asks for a closest-point algorithm for these two shapes without a contact manifold, so the
  // test leaves no contacts behind in the simulation.
  btCollisionAlgorithm* algo =
      dispatcher->findAlgorithm(&wa, &wb, nullptr, BT_CLOSEST_POINT_ALGORITHMS);
  if (!algo) return false;
  PenetrationResult r(&wa, &wb);
  algo->processCollision(&wa, &wb, world->getDispatchInfo(), &r);
  // The algorithm's memory comes from the dispatcher's pool, so it is destroyed by hand and given
  // back there; delete would be wrong.
  algo->~btCollisionAlgorithm();
  dispatcher->freeCollisionAlgorithm(algo);
  return r.hit;
}

void WorldImpl::detect(std::vector<Entry>& out) {
  out.clear();
  if (triggerCount == 0) {
    overlaps.clear();
    return;
  }
  found.clear();
  std::unordered_set<uint64_t>& now = overlapsNow;
  now.clear();
  swept.clear();
  std::vector<const btCollisionObject*>& cands = candidates;
  Gather gather(cands);
  // What the broadphase's box test finds: every object whose tree leaf overlaps [lo, hi]. A
  // small world is walked instead of the trees, only the objects that can pair with the one
  // asking (each list made once a step: nothing here moves a leaf); the order differs, which
  // nothing below depends on (what is found is sorted by pair).
  const btCollisionObjectArray& all = world->getCollisionObjectArray();
  bool walk = all.size() <= kWalkLimit && world->takes(PhysicsWorld::kTriggerWalk);
  leaves.clear();
  carried.clear();
  triggerLeaves.clear();
  if (walk)
    for (int i = 0; i < all.size(); ++i) {
      const btCollisionObject* o = all[i];
      auto* proxy = static_cast<const btDbvtProxy*>(o->getBroadphaseHandle());
      if (!proxy) continue;
      Leaf leaf{o, &proxy->leaf->volume};
      leaves.push_back(leaf);
      // A body's own object, or a collider's that a body carries.
      const Collider::Impl* c = o->getUserIndex() == kColliderObject
                                    ? static_cast<const Collider::Impl*>(o->getUserPointer())
                                    : nullptr;
      if (!c || c->body) carried.push_back(leaf);
      if (c && c->collider->isTrigger) triggerLeaves.push_back(leaf);
    }
  auto query = [&](const btVector3& lo, const btVector3& hi, const std::vector<Leaf>& from) {
    cands.clear();
    if (!walk) {
      broadphase->aabbTest(lo, hi, gather);
      return;
    }
    const btDbvtVolume box = btDbvtVolume::FromMM(lo, hi);
    for (const Leaf& leaf : from)
      if (Intersect(*leaf.box, box)) cands.push_back(leaf.object);
  };

  auto eachCollider = [](const btCollisionObject* o, bool triggersOnly, auto&& fn) {
    if (o->getUserIndex() == kBodyObject) {
      if (triggersOnly) return;
      for (Collider::Impl* c : static_cast<Rigidbody::Impl*>(o->getUserPointer())->colliders)
        if (!c->collider->isTrigger) fn(*c);
    } else if (o->getUserIndex() == kColliderObject) {
      auto* c = static_cast<Collider::Impl*>(o->getUserPointer());
      if (!triggersOnly || c->collider->isTrigger) fn(*c);
    }
  };

  // Triggers against everything their box touches, confirmed by an exact test.
  for (auto& up : colliders) {
    Collider::Impl* t = up.get();
    if (!t || !t->collider->isTrigger || !t->object || t->collider->gameObject().destroyPending())
      continue;
    btVector3 tlo, thi;
    t->shape->getAabb(t->object->getWorldTransform(), tlo, thi);
    // A trigger without a body meets bodies only.
    query(tlo, thi, t->body ? leaves : carried);
    for (const btCollisionObject* o : cands) {
      eachCollider(o, false, [&](Collider::Impl& c) {
        if (!eligible(*t, c)) return;
        if (!c.object) {
          btVector3 lo, hi;
          c.shape->getAabb(c.worldTransform(), lo, hi);
          if (!aabbOverlap(tlo, thi, lo, hi)) return;
        }
        uint64_t k = pairKey(t->serial, c.serial);
        if (now.count(k) || !overlapping(*t, c)) return;
        now.insert(k);
        found.push_back({k, t, &c});
      });
    }
  }

  // Fast colliders: what they passed between the last step and this one.
  for (auto& up : bodies) {
    if (!up) continue;
    Rigidbody::Impl& b = *up;
    if (!b.dynamic()) continue;
    const btTransform& to = b.body->getWorldTransform();
    float d = (to.getOrigin() - b.prev.getOrigin()).length();
    if (d < 1e-6f) continue;
    for (Collider::Impl* c : b.colliders) {
      if (!c->shape || !c->shape->isConvex() || d <= 0.5f * c->thin) continue;
      if (c->collider->gameObject().destroyPending()) continue;
      btTransform from = b.prev * c->local, dest = to * c->local;
      btVector3 lo, hi, lo2, hi2;
      c->shape->getAabb(from, lo, hi);
      c->shape->getAabb(dest, lo2, hi2);
      lo.setMin(lo2);
      hi.setMax(hi2);
      bool triggersOnly = !c->collider->isTrigger;
      query(lo, hi, triggersOnly ? triggerLeaves : leaves);
      for (const btCollisionObject* o : cands) {
        eachCollider(o, triggersOnly, [&](Collider::Impl& other) {
          if (!eligible(*c, other)) return;
          uint64_t k = pairKey(c->serial, other.serial);
          if (now.count(k) || swept.count(k)) return;
          SweepHit hit;
          btCollisionWorld::objectQuerySingle(static_cast<const btConvexShape*>(c->shape.get()),
                                              from, dest,
                                              const_cast<btCollisionObject*>(other.host()),
                                              other.shape.get(), other.worldTransform(), hit, 0);
          if (!hit.hit) return;
          swept.insert(k);
          found.push_back({k, c, &other});
        });
      }
    }
  }

  std::sort(found.begin(), found.end(),
            [](const Found& x, const Found& y) { return x.key < y.key; });
  for (const Found& f : found) {
    if (overlaps.count(f.key)) continue;
    Collider::Impl* a = f.a;
    Collider::Impl* b = f.b;
    // The trigger side first; of two triggers, the older one.
    bool swap = !a->collider->isTrigger || (b->collider->isTrigger && b->serial < a->serial);
    if (swap) std::swap(a, b);
    out.push_back({a->collider, a->serial, b->collider, b->serial});
  }
  overlaps.swap(now);
}

void WorldImpl::tell(Collider& self, Collider& other) {
  // Both the collider's own object and the one with its body are told, so a script beside the
  // Rigidbody hears about colliders on children. When the two are the same object, it is told
  // once.
  GameObject* objs[2] = {&self.gameObject(), nullptr};
  if (Rigidbody* rb = self.attachedRigidbody(); rb && &rb->gameObject() != objs[0])
    objs[1] = &rb->gameObject();
  for (GameObject* o : objs) {
    if (!o) continue;
    // Components added by a callback are not called for this entry, and the size is read again in
    // the loop because a callback may also remove some.
    size_t n = o->components().size();
    for (size_t i = 0; i < n && i < o->components().size(); ++i) {
      if (o->destroyPending() || !o->activeInHierarchy()) break;
      o->components()[i]->onTriggerEnter(other);
    }
  }
}

bool WorldImpl::current(const Collider* c, uint32_t serial) {
  // The serial catches a collider that was removed and added again since detect(): it has a new
  // implementation and serial, and the old entry no longer applies.
  return c->impl_ && c->impl_->serial == serial && !c->gameObject().destroyPending() &&
         c->gameObject().activeInHierarchy();
}

void WorldImpl::dispatch(const std::vector<Entry>& entries) {
  for (const Entry& e : entries) {
    // An earlier callback may have removed, switched off or deactivated either side.
    if (!current(e.a, e.serialA) || !current(e.b, e.serialB)) continue;
    tell(*e.a, *e.b);
    tell(*e.b, *e.a);
  }
}

void WorldImpl::frame(float dt) {
  if (dt <= 0) return;
  accumulator += dt;
  const double h = stepLength;
  int n = 0;
  // Accepts a remainder that is short of a step by up to 1e-4 of its length, so rounding does not
  // move a step to the next frame. Frames of 1/60 s then give 2 steps each. The subtraction can
  // end slightly below zero, hence the clamp after the loop.
  while (accumulator >= h * (1 - 1e-4)) {
    accumulator -= h;
    ++n;
  }
  if (accumulator < 0) accumulator = 0;
  // The accumulator has already been reduced by all the steps counted, so those above the cap are
  // lost: a frame of 0.5 s counts 60 steps, runs 32 and drops 28.
  if (n > kMaxStepsPerFrame) n = kMaxStepsPerFrame;
  bool touched = true;
  std::vector<Entry> entries;
  inFrame = true;
  substeps = n;
  for (int i = 0; i < n; ++i) {
    substep = i;
    // prepare() runs before the first step, to take in what scripts did since the last frame, and
    // later only after callbacks or a structural change. A frame too short for a step does
    // neither.
    if (touched || structureDirty) prepare();
    touched = false;
    step();
    detect(entries);
    if (!entries.empty()) {
      // Callbacks run between steps, so what they change is taken in by the prepare() before the
      // next step of the same frame.
      dispatch(entries);
      // Callbacks may move, add or switch anything.
      touched = true;
    }
  }
  inFrame = false;
  substep = 0;
}

// --- SteppedWorld ---

namespace {

template <class T>
bool sameBits(const T& a, const T& b) {
  // Compares the raw bits, which is stricter than ==: 0 and -0 differ. A false mismatch only costs
  // a recalculation, while a match means that the same input gives the same result.
  static_assert(sizeof(T) % sizeof(uint64_t) == 0);
  uint64_t x[sizeof(T) / sizeof(uint64_t)], y[sizeof(T) / sizeof(uint64_t)];
  std::memcpy(x, &a, sizeof x);
  std::memcpy(y, &b, sizeof y);
  uint64_t diff = 0;
  for (size_t i = 0; i < sizeof x / sizeof x[0]; ++i) diff |= x[i] ^ y[i];
  return diff == 0;
}

Rigidbody::Impl* ours(btCollisionObject* o) {
  return o->getUserIndex() == kBodyObject ? static_cast<Rigidbody::Impl*>(o->getUserPointer())
                                          : nullptr;
}

// The broadphase's stage lists, as its setAabb keeps them.
void stageRemove(btDbvtProxy* item, btDbvtProxy*& list) {
  // links[0] points to the previous proxy and links[1] to the next. The first proxy has no
  // previous one, so the head of the list is moved on instead.
  if (item->links[0])
    item->links[0]->links[1] = item->links[1];
  else
    list = item->links[1];
  if (item->links[1]) item->links[1]->links[0] = item->links[0];
}
void stagePrepend(btDbvtProxy* item, btDbvtProxy*& list) {
  item->links[0] = nullptr;
  item->links[1] = list;
  if (list) list->links[0] = item;
  list = item;
}

}  // namespace

// Bullet's flag for its extra damping is private, with no accessor. An explicit instantiation
// may name a private member (access is not checked there), which hands its member pointer out.
bool btRigidBody::*extraDampingFlag();
template <bool btRigidBody::*Member>
struct ExtraDamping {
  friend bool btRigidBody::*extraDampingFlag() { return Member; }
};
template struct ExtraDamping<&btRigidBody::m_additionalDamping>;

void SteppedWorld::require(bool ok, const char* what) const {
  if (ok || !checks_) return;
  log::line(std::string("physics: a precondition of the Bullet shortcuts is broken: ") + what);
  std::abort();
}

void SteppedWorld::setShortcuts(unsigned mask) {
  shortcuts_ = mask & PhysicsWorld::kAllShortcuts;
  for (btRigidBody* body : rigidBodies_)
    if (Rigidbody::Impl* b = ours(body)) b->box.valid = b->rest.valid = false;
  powers_[0] = powers_[1] = {-1, 0, 1};
}

void SteppedWorld::updateKinematicAabb(btRigidBody& body, Rigidbody::Impl& b) {
  updateSingleAabb(&body);
  // Invalidated first, so that no old box remains if the early return below is taken.
  b.box.valid = false;
  const btBroadphaseProxy* proxy = body.getBroadphaseHandle();
  // A box too large is refused by Bullet, which switches the body off instead.
  if (!proxy || body.getActivationState() == DISABLE_SIMULATION) return;
  b.box.at = body.getWorldTransform();
  b.box.shape = body.getCollisionShape();
  b.box.lo = proxy->m_aabbMin;
  b.box.hi = proxy->m_aabbMax;
  b.box.valid = true;
}

void SteppedWorld::checkKeptBox(btRigidBody& body, const btDbvtProxy& proxy) const {
  // The box updateSingleAabb would pass to setAabb, worked out as it does.
  btVector3 lo, hi;
  body.getCollisionShape()->getAabb(body.getWorldTransform(), lo, hi);
  btVector3 margin(gContactBreakingThreshold, gContactBreakingThreshold, gContactBreakingThreshold);
  lo -= margin;
  hi += margin;
  require(sameBits(lo, proxy.m_aabbMin) && sameBits(hi, proxy.m_aabbMax),
          "a kept kinematic box differs from the one Bullet works out");
  require((hi - lo).length2() < btScalar(1e12), "a kept kinematic box is one Bullet refuses");
  // The proxy sits in the list of its stage, linked both ways, as setAabb leaves it.
  const btDbvtProxy* p = broadphase_.m_stageRoots[proxy.stage];
  while (p && p != &proxy) p = p->links[1];
  require(p == &proxy, "a kinematic body's proxy is missing from its broadphase stage list");
  require(!proxy.links[1] || proxy.links[1]->links[0] == &proxy,
          "a broadphase stage list is linked one way only");
}

bool SteppedWorld::keepKinematicBox(btRigidBody& body, Rigidbody::Impl& b) {
  if (!b.box.valid || b.box.shape != body.getCollisionShape() ||
      !sameBits(b.box.at, body.getWorldTransform()))
    return false;
  auto* proxy = static_cast<btDbvtProxy*>(body.getBroadphaseHandle());
  if (!proxy || proxy->stage == btDbvtBroadphase::STAGECOUNT ||
      !sameBits(proxy->m_aabbMin, b.box.lo) || !sameBits(proxy->m_aabbMax, b.box.hi))
    return false;
  if (!proxy->leaf->volume.Contain(btDbvtVolume::FromMM(proxy->m_aabbMin, proxy->m_aabbMax)))
    return false;
  if (checks_) checkKeptBox(body, *proxy);
  // What setAabb does with the box a proxy already has inside its tree leaf: it counts the
  // call and puts the proxy first in the current stage's list.
  btDbvtBroadphase& bp = broadphase_;
  ++bp.m_updates_call;
  stageRemove(proxy, bp.m_stageRoots[proxy->stage]);
  proxy->stage = bp.m_stageCurrent;
  stagePrepend(proxy, bp.m_stageRoots[bp.m_stageCurrent]);
  return true;
}

void SteppedWorld::checkBodyList() const {
  int n = 0;
  for (int i = 0; i < m_collisionObjects.size(); ++i)
    n += btRigidBody::upcast(m_collisionObjects[i]) != nullptr;
  require(n == static_cast<int>(rigidBodies_.size()),
          "the world's rigid bodies and the list kept of them differ");
}

void SteppedWorld::updateAabbs() {
  if (checks_) checkBodyList();
  if (!takes(PhysicsWorld::kKeepKinematicBox)) {
    btDiscreteDynamicsWorld::updateAabbs();
    return;
  }
  BT_PROFILE("updateAabbs");
  for (int i = 0; i < m_collisionObjects.size(); i++) {
    btCollisionObject* o = m_collisionObjects[i];
    if (!getForceUpdateAllAabbs() && !o->isActive()) continue;
    btRigidBody* body = btRigidBody::upcast(o);
    Rigidbody::Impl* b = body && body->isKinematicObject() ? ours(o) : nullptr;
    if (!b) {
      updateSingleAabb(o);
    } else if (!keepKinematicBox(*body, *b)) {
      updateKinematicAabb(*body, *b);
    }
  }
}

void SteppedWorld::addCollisionObject(btCollisionObject* object, int group, int mask) {
  // The list of rigid bodies is kept by addRigidBody; Bullet would take one in here too.
  require(addingBody_ || !btRigidBody::upcast(object),
          "a rigid body was added to Bullet's world without addRigidBody");
  btDiscreteDynamicsWorld::addCollisionObject(object, group, mask);
}

void SteppedWorld::addRigidBody(btRigidBody* body) {
  // The damping shortcut raises only the linear and angular damping to the step.
  require(!(body->*extraDampingFlag()), "a rigid body has Bullet's extra damping");
  addingBody_ = true;
  btDiscreteDynamicsWorld::addRigidBody(body);
  addingBody_ = false;
  if (body->getBroadphaseHandle()) rigidBodies_.push_back(body);
}

void SteppedWorld::addRigidBody(btRigidBody* body, int group, int mask) {
  require(!(body->*extraDampingFlag()), "a rigid body has Bullet's extra damping");
  addingBody_ = true;
  btDiscreteDynamicsWorld::addRigidBody(body, group, mask);
  addingBody_ = false;
  if (body->getBroadphaseHandle()) rigidBodies_.push_back(body);
}

void SteppedWorld::removeRigidBody(btRigidBody* body) {
  std::erase(rigidBodies_, body);
  btDiscreteDynamicsWorld::removeRigidBody(body);
}

void SteppedWorld::synchronizeMotionStates() {
  if (!takes(PhysicsWorld::kRigidBodyList)) {
    btDiscreteDynamicsWorld::synchronizeMotionStates();
    return;
  }
  for (btRigidBody* body : rigidBodies_)
    if (body->getMotionState()) {
      btDiscreteDynamicsWorld::synchronizeMotionStates();
      return;
    }
}

void SteppedWorld::saveKinematicState(btScalar timeStep) {
  bool list = takes(PhysicsWorld::kRigidBodyList), rest = takes(PhysicsWorld::kKinematicRest);
  if (!list && !rest) {
    btDiscreteDynamicsWorld::saveKinematicState(timeStep);
    return;
  }
  // Every rigid body of the world, as Bullet's walk over all its objects finds them; each is
  // worked out on its own, so the order does not matter.
  int n = list ? static_cast<int>(rigidBodies_.size()) : m_collisionObjects.size();
  for (int i = 0; i < n; ++i) {
    btRigidBody* body =
        list ? rigidBodies_[static_cast<size_t>(i)] : btRigidBody::upcast(m_collisionObjects[i]);
    if (!body || body->getActivationState() == ISLAND_SLEEPING || !body->isKinematicObject())
      continue;
    Rigidbody::Impl* b = rest ? ours(body) : nullptr;
    const btTransform& t = body->getWorldTransform();
    // Only a transform that stood still since the last step is looked up: then the velocities
    // depend on it and the step length alone.
    bool still = b && timeStep != 0 && !body->getMotionState() &&
                 sameBits(t, body->getInterpolationWorldTransform());
    if (still && b->rest.valid && b->rest.step == timeStep && sameBits(b->rest.at, t)) {
      if (checks_) {
        btVector3 linear, angular;
        btTransformUtil::calculateVelocity(t, t, timeStep, linear, angular);
        require(sameBits(linear, b->rest.linear) && sameBits(angular, b->rest.angular),
                "a still kinematic body's kept velocities differ from Bullet's");
      }
      body->setLinearVelocity(b->rest.linear);
      body->setAngularVelocity(b->rest.angular);
      body->setInterpolationLinearVelocity(b->rest.linear);
      body->setInterpolationAngularVelocity(b->rest.angular);
      body->setInterpolationWorldTransform(t);
      continue;
    }
    body->saveKinematicState(timeStep);
    if (still) {
      b->rest.at = t;
      b->rest.step = timeStep;
      b->rest.linear = body->getLinearVelocity();
      b->rest.angular = body->getAngularVelocity();
      b->rest.valid = true;
    }
  }
}

void SteppedWorld::createPredictiveContacts(btScalar timeStep) {
  bool ccd = !takes(PhysicsWorld::kSkipPredictiveContacts) || m_predictiveManifolds.size() > 0;
  for (int i = 0; i < m_nonStaticRigidBodies.size() && !ccd; ++i)
    ccd = m_nonStaticRigidBodies[i]->getCcdSquareMotionThreshold() != 0;
  if (ccd) {
    btDiscreteDynamicsWorld::createPredictiveContacts(timeStep);
    return;
  }
  BT_PROFILE("createPredictiveContacts");
  for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i)
    m_nonStaticRigidBodies[i]->setHitFraction(1.f);
}

btScalar SteppedWorld::dampingPower(btScalar damping, btScalar step) {
  // Bodies usually share one linear and one angular damping: two remembered factors.
  for (Power& p : powers_)
    if (p.damping == damping && p.step == step) return p.power;
  // The older factor drops out and the newer one moves to second place. With one linear and one
  // angular damping in use, both stay remembered and pow runs only when a value changes.
  powers_[1] = powers_[0];
  powers_[0] = {damping, step, btPow(btScalar(1) - damping, step)};
  return powers_[0].power;
}

void SteppedWorld::predictUnconstraintMotion(btScalar timeStep) {
  if (!takes(PhysicsWorld::kDampingFactors)) {
    btDiscreteDynamicsWorld::predictUnconstraintMotion(timeStep);
    return;
  }
  BT_PROFILE("predictUnconstraintMotion");
  for (int i = 0; i < m_nonStaticRigidBodies.size(); i++) {
    btRigidBody* body = m_nonStaticRigidBodies[i];
    if (body->isStaticOrKinematicObject()) continue;
    // applyDamping (no extra damping is set on any body), then the motion without contacts.
    btVector3 v = body->getLinearVelocity();
    v *= dampingPower(body->getLinearDamping(), timeStep);
    body->setLinearVelocity(v);
    btVector3 w = body->getAngularVelocity();
    w *= dampingPower(body->getAngularDamping(), timeStep);
    body->setAngularVelocity(w);
    body->predictIntegratedTransform(timeStep, body->getInterpolationWorldTransform());
  }
}

}  // namespace physics

// --- Collider::Impl ---

btTransform Collider::Impl::worldTransform() const {
  // The body comes first, even for a trigger with its own object: the body's transform is the
  // current one, while the object only follows when placeAttached() runs.
  if (body && body->body) return body->body->getWorldTransform() * local;
  if (object) return object->getWorldTransform();
  return btTransform::getIdentity();
}

const btCollisionObject* Collider::Impl::host() const {
  // The collision object that Bullet's queries should take as the owner of the shape: the
  // collider's own, or else its body's. It is null until prepare() has made one of them.
  if (object) return object.get();
  return body ? body->body.get() : nullptr;
}

// --- PhysicsWorld ---

PhysicsWorld::PhysicsWorld(Engine& engine) : impl_(std::make_unique<Impl>(engine)) {}
PhysicsWorld::~PhysicsWorld() = default;

Vec3 PhysicsWorld::gravity() const {
  return physics::vec(impl_->gravity);
}

void PhysicsWorld::setGravity(const Vec3& g) {
  impl_->gravity = physics::bt(g);
  // Sets the value for bodies added later; the loop below passes it to the existing ones.
  // applyMotionParams() also wakes them, so a sleeping body reacts to the new gravity.
  impl_->world->setGravity(impl_->gravity);
  for (auto& b : impl_->bodies)
    if (b && b->body && !b->kinematic) impl_->applyMotionParams(*b);
}

int PhysicsWorld::stepRate() const {
  return physics::kStepRate;
}
long PhysicsWorld::stepCount() const {
  return impl_->steps;
}

void PhysicsWorld::physicsPhase(float frameDt) {
  impl_->frame(frameDt);
}

void PhysicsWorld::sceneUnloading(Scene&) {
  // Cleared, not rebuilt: making a Bullet world costs more than most scenes' whole load.
  impl_->clearWorld();
}

void PhysicsWorld::setShortcuts(unsigned mask) {
  impl_->world->setShortcuts(mask);
}
unsigned PhysicsWorld::shortcuts() const {
  return impl_->world->shortcuts();
}
void PhysicsWorld::setPreconditionChecks(bool on) {
  impl_->world->setChecks(on);
}
bool PhysicsWorld::preconditionChecks() const {
  return impl_->world->checks();
}

namespace {

// An object's words: what each run of them holds.
struct Field {
  const char* name;
  size_t words;
};
constexpr Field kFields[] = {
    {"transform", 12},
    {"interpolation transform", 12},
    {"linear velocity", 3},
    {"angular velocity", 3},
    {"interpolation linear velocity", 3},
    {"interpolation angular velocity", 3},
    {"activation state", 1},
    {"deactivation time", 1},
    {"hit fraction", 1},
    {"island tag", 1},
    {"collision flags", 1},
    {"broadphase box", 6},
    {"broadphase tree leaf", 6},
    {"broadphase proxy and stage", 2},
};

static_assert(sizeof(btScalar) == sizeof(uint32_t), "one word per Bullet scalar");
void put(std::vector<uint32_t>& out, const btScalar* v, size_t n) {
  size_t at = out.size();
  out.resize(at + n);
  std::memcpy(&out[at], v, n * sizeof(btScalar));
}
void put(std::vector<uint32_t>& out, const btVector3& v) {
  put(out, v.m_floats, 3);
}
void put(std::vector<uint32_t>& out, const btTransform& t) {
  for (int r = 0; r < 3; ++r) put(out, t.getBasis()[r]);
  put(out, t.getOrigin());
}
void put(std::vector<uint32_t>& out, btScalar v) {
  put(out, &v, 1);
}
void put(std::vector<uint32_t>& out, int v) {
  out.push_back(static_cast<uint32_t>(v));
}

std::string nameOf(const btCollisionObject& o) {
  if (o.getUserIndex() == physics::kBodyObject)
    return static_cast<const Rigidbody::Impl*>(o.getUserPointer())->object->path() + " (body)";
  if (o.getUserIndex() == physics::kColliderObject) {
    const Collider& c = *static_cast<const Collider::Impl*>(o.getUserPointer())->collider;
    return c.gameObject().path() + (c.isTrigger ? " (trigger)" : " (collider)");
  }
  return "(not the game's)";
}

}  // namespace

const char* PhysicsWorld::BulletState::field(size_t i) {
  size_t at = 0;
  for (const Field& f : kFields) {
    at += f.words;
    if (i < at) return f.name;
  }
  return "?";
}

PhysicsWorld::BulletState PhysicsWorld::bulletState() const {
  BulletState st;
  const physics::SteppedWorld& w = *impl_->world;
  const btCollisionObjectArray& all = w.getCollisionObjectArray();
  for (int i = 0; i < all.size(); ++i) {
    const btCollisionObject& o = *all[i];
    BulletState::Object ob{nameOf(o), {}};
    std::vector<uint32_t>& out = ob.words;
    put(out, o.getWorldTransform());
    put(out, o.getInterpolationWorldTransform());
    const btRigidBody* rb = btRigidBody::upcast(&o);
    btVector3 zero(0, 0, 0);
    put(out, rb ? rb->getLinearVelocity() : zero);
    put(out, rb ? rb->getAngularVelocity() : zero);
    put(out, o.getInterpolationLinearVelocity());
    put(out, o.getInterpolationAngularVelocity());
    put(out, o.getActivationState());
    put(out, o.getDeactivationTime());
    put(out, o.getHitFraction());
    put(out, o.getIslandTag());
    put(out, o.getCollisionFlags());
    auto* proxy = static_cast<const btDbvtProxy*>(o.getBroadphaseHandle());
    put(out, proxy ? proxy->m_aabbMin : zero);
    put(out, proxy ? proxy->m_aabbMax : zero);
    put(out, proxy && proxy->leaf ? proxy->leaf->volume.Mins() : zero);
    put(out, proxy && proxy->leaf ? proxy->leaf->volume.Maxs() : zero);
    put(out, proxy ? proxy->m_uniqueId : -1);
    put(out, proxy ? proxy->stage : -1);
    st.objects.push_back(std::move(ob));
  }

  // The broadphase's bookkeeping, its stage lists and trees, its pairs in order, and the
  // contacts the solver will see, in the dispatcher's order.
  auto section = [&](const char* name) -> std::vector<uint32_t>& {
    return st.world.push_back({name, {}}), st.world.back().words;
  };
  const btDbvtBroadphase& bp = *impl_->broadphase;
  put(section("broadphase stage"), bp.m_stageCurrent);
  put(section("broadphase update counts"), int(bp.m_updates_call));
  put(st.world.back().words, int(bp.m_updates_done));
  put(st.world.back().words, bp.m_updates_ratio);
  std::vector<uint32_t>& misc = section("broadphase bookkeeping");
  for (int v : {bp.m_fupdates, bp.m_dupdates, bp.m_cupdates, bp.m_newpairs, bp.m_fixedleft,
                bp.m_pid, bp.m_cid, bp.m_gid, int(bp.m_releasepaircache), int(bp.m_deferedcollide),
                int(bp.m_needcleanup)})
    put(misc, v);
  std::vector<uint32_t>& stages = section("broadphase stage lists");
  for (int k = 0; k <= btDbvtBroadphase::STAGECOUNT; ++k) {
    for (const btDbvtProxy* p = bp.m_stageRoots[k]; p; p = p->links[1]) put(stages, p->m_uniqueId);
    put(stages, -1);
  }
  std::vector<uint32_t>& trees = section("broadphase trees");
  for (const btDbvt& set : bp.m_sets)
    for (int v : {set.m_leaves, int(set.m_opath), set.m_lkhd}) put(trees, v);
  std::vector<uint32_t>& pairs = section("broadphase pairs");
  const btBroadphasePairArray& pa = bp.m_paircache->getOverlappingPairArray();
  put(pairs, pa.size());
  for (int i = 0; i < pa.size(); ++i) {
    put(pairs, pa[i].m_pProxy0->m_uniqueId);
    put(pairs, pa[i].m_pProxy1->m_uniqueId);
  }
  std::vector<uint32_t>& contacts = section("contacts");
  btDispatcher& d = *impl_->dispatcher;
  put(contacts, d.getNumManifolds());
  auto uid = [](const btCollisionObject* o) {
    return o->getBroadphaseHandle() ? o->getBroadphaseHandle()->m_uniqueId : -1;
  };
  for (int i = 0; i < d.getNumManifolds(); ++i) {
    const btPersistentManifold* m = d.getManifoldByIndexInternal(i);
    put(contacts, uid(m->getBody0()));
    put(contacts, uid(m->getBody1()));
    put(contacts, m->getNumContacts());
    for (int c = 0; c < m->getNumContacts(); ++c) {
      const btManifoldPoint& pt = m->getContactPoint(c);
      put(contacts, pt.m_positionWorldOnB);
      put(contacts, pt.m_normalWorldOnB);
      put(contacts, pt.m_distance1);
      put(contacts, pt.m_appliedImpulse);
      put(contacts, pt.m_lifeTime);
    }
  }
  put(section("solver seed"), static_cast<int>(impl_->solver->getRandSeed()));
  return st;
}

std::vector<Collider*> PhysicsWorld::overlapSphere(const Vec3& centre, float radius) {
  std::vector<Collider*> out;
  // Asks each collider for its closest point instead of searching the broadphase, so the cost
  // grows with the number of colliders. Triggers are included, a distance equal to the radius
  // counts, and the results come in creation order.
  for (auto& c : impl_->colliders) {
    if (!c) continue;
    Vec3 p = c->collider->closestPoint(centre);
    if ((p - centre).length() <= radius) out.push_back(c->collider);
  }
  return out;
}

}  // namespace salvo
