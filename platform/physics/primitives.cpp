/*
 * Builds the named primitive shapes as vertex and triangle lists, each with its bounds and a flag
 * telling whether it is convex. primitiveMesh checks the name, limits the parameters and runs the
 * matching builder on the first request; later requests get the same mesh from a cache. A builder
 * adds points to a Builder, joins them by the indices it gets back and ends with done(). Cache
 * entries are not removed, so callers can keep the pointer while the program runs.
 */
#include "platform/physics/primitives.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

namespace salvo::physics {

namespace {

struct Builder {
  PrimitiveMesh m;
  int v(const Vec3& p) {
    m.vertices.push_back(p);
    return static_cast<int>(m.vertices.size()) - 1;
  }
  void tri(int a, int b, int c) { m.triangles.insert(m.triangles.end(), {a, b, c}); }
  // Corners go in order round the face; the split runs along the a to c diagonal.
  void quad(int a, int b, int c, int d) {
    tri(a, b, c);
    tri(a, c, d);
  }
  PrimitiveMesh done(bool convex) {
    m.convex = convex;
    // The start values are far outside these shapes, so the first vertex replaces them.
    Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    for (const Vec3& p : m.vertices) {
      lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
      hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    m.boundsMin = lo;
    m.boundsMax = hi;
    // A member is not moved on return by itself. The move empties the Builder, so done() is its
    // last call.
    return std::move(m);
  }
};

// A point at angle `deg` from +x towards +z, at distance r from the y axis.
Vec3 around(float deg, float r, float y) {
  float a = deg * kDeg2Rad;
  return {r * std::cos(a), y, r * std::sin(a)};
}

// Keeps the step angle near that of a full circle: with full 32, an arc of 90 gives 8 segments and
// 100 gives 9. Tiny arcs still get 2.
int arcSegments(float arc, int full) {
  return std::max(2, static_cast<int>(std::ceil(full * arc / 360.0f)));
}

PrimitiveMesh box() {
  Builder b;
  int c[8];
  // The bits of i pick the sides: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5 is (0.5, -0.5,
  // 0.5), and the faces below rely on this numbering.
  for (int i = 0; i < 8; ++i)
    c[i] = b.v({i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f});
  b.quad(c[0], c[2], c[3], c[1]);  // -z
  b.quad(c[4], c[5], c[7], c[6]);  // +z
  b.quad(c[0], c[4], c[6], c[2]);  // -x
  b.quad(c[1], c[3], c[7], c[5]);  // +x
  b.quad(c[0], c[1], c[5], c[4]);  // -y
  b.quad(c[2], c[6], c[7], c[3]);  // +y
  return b.done(true);
}

// Six vertices: the slope rises from the bottom edge at -z to the top edge at +z.
PrimitiveMesh wedge() {
  Builder b;
  // Bottom square, top edge at +z.
  int b0 = b.v({-0.5f, -0.5f, -0.5f}), b1 = b.v({0.5f, -0.5f, -0.5f});
  int b2 = b.v({0.5f, -0.5f, 0.5f}), b3 = b.v({-0.5f, -0.5f, 0.5f});
  int t2 = b.v({0.5f, 0.5f, 0.5f}), t3 = b.v({-0.5f, 0.5f, 0.5f});
  b.quad(b0, b1, b2, b3);  // bottom
  b.quad(b3, b2, t2, t3);  // back (+z)
  b.quad(b0, t3, t2, b1);  // slope
  b.tri(b0, b3, t3);       // -x side
  b.tri(b1, t2, b2);       // +x side
  return b.done(true);
}

// The poles are single vertices, and 11 rows of 24 points lie between them, 266 vertices in all.
PrimitiveMesh sphere() {
  Builder b;
  const int rings = 12, segs = 24;
  int top = b.v({0, 0.5f, 0});
  std::vector<int> prev;
  for (int r = 1; r < rings; ++r) {
    float phi = kPi * r / rings;
    std::vector<int> row;
    for (int s = 0; s < segs; ++s)
      row.push_back(b.v(around(360.0f * s / segs, 0.5f * std::sin(phi), 0.5f * std::cos(phi))));
    for (int s = 0; s < segs; ++s) {
      // The last point joins back to the first, so the seam shares its vertices instead of
      // doubling them.
      int n = (s + 1) % segs;
      if (r == 1)
        b.tri(top, row[s], row[n]);
      else
        b.quad(prev[s], row[s], row[n], prev[n]);
    }
    prev = row;
  }
  int bottom = b.v({0, -0.5f, 0});
  for (int s = 0; s < segs; ++s) b.tri(bottom, prev[(s + 1) % segs], prev[s]);
  return b.done(true);
}

// Radius 0.5 but half height 1: Collider::closestPoint takes the y scale as the half height
// because of this, so the two must change together.
PrimitiveMesh cylinder() {
  Builder b;
  const int segs = 24;
  std::vector<int> lo, hi;
  for (int s = 0; s < segs; ++s) {
    lo.push_back(b.v(around(360.0f * s / segs, 0.5f, -1)));
    hi.push_back(b.v(around(360.0f * s / segs, 0.5f, 1)));
  }
  int cl = b.v({0, -1, 0}), ch = b.v({0, 1, 0});
  for (int s = 0; s < segs; ++s) {
    int n = (s + 1) % segs;
    b.quad(lo[s], lo[n], hi[n], hi[s]);
    b.tri(ch, hi[s], hi[n]);
    b.tri(cl, lo[n], lo[s]);
  }
  return b.done(true);
}

// A flat 10 by 10 square at y = 0, wound to face +y. It is marked convex, so closest-point queries
// treat it as a hull.
PrimitiveMesh plane() {
  Builder b;
  int a = b.v({-5, 0, -5}), c = b.v({5, 0, -5}), d = b.v({5, 0, 5}), e = b.v({-5, 0, 5});
  b.quad(a, e, d, c);
  return b.done(true);
}

PrimitiveMesh torus(float inner, float arc) {
  Builder b;
  // The outer edge stays at 0.5 and the hole's radius is half of inner: 0.6 gives a tube radius of
  // 0.1 around a circle of 0.4, leaving a hole of 0.3.
  const float tube = 0.5f * (1 - inner) / 2, major = 0.5f - tube;
  const int segs = arcSegments(arc, 32), sides = 12;
  bool closed = arc >= 360;
  // A closed ring reuses its first row as the last, while an open arc needs one more: 90 degrees
  // has 8 segments and 9 rows.
  int n = closed ? segs : segs + 1;
  std::vector<std::vector<int>> rows;
  for (int s = 0; s < n; ++s) {
    float deg = arc * s / segs;
    std::vector<int> row;
    for (int k = 0; k < sides; ++k) {
      float t = 2 * kPi * k / sides;
      row.push_back(b.v(around(deg, major + tube * std::cos(t), tube * std::sin(t))));
    }
    rows.push_back(row);
  }
  for (int s = 0; s < segs; ++s) {
    auto& r0 = rows[s];
    auto& r1 = rows[closed ? (s + 1) % segs : s + 1];
    for (int k = 0; k < sides; ++k) {
      int m = (k + 1) % sides;
      b.quad(r0[k], r1[k], r1[m], r0[m]);
    }
  }
  // An open arc would leave the tube hollow at both ends. Each end gets a fan around its centre,
  // in opposite order as the ends face opposite ways.
  if (!closed) {
    int c0 = b.v(around(0, major, 0)), c1 = b.v(around(arc, major, 0));
    for (int k = 0; k < sides; ++k) {
      int m = (k + 1) % sides;
      b.tri(c0, rows.front()[m], rows.front()[k]);
      b.tri(c1, rows.back()[k], rows.back()[m]);
    }
  }
  // Not convex even for a short arc, since a hull would fill the hole or the bend.
  return b.done(false);
}

PrimitiveMesh ring(float inner, float arc) {
  Builder b;
  const float ro = 0.5f, ri = 0.5f * inner;
  const int segs = arcSegments(arc, 32);
  bool closed = arc >= 360;
  int n = closed ? segs : segs + 1;
  std::vector<std::array<int, 2>> st;  // inner, outer
  for (int s = 0; s < n; ++s) {
    float deg = arc * s / segs;
    st.push_back({b.v(around(deg, ri, 0)), b.v(around(deg, ro, 0))});
  }
  for (int s = 0; s < segs; ++s) {
    auto& a = st[s];
    auto& c = st[closed ? (s + 1) % segs : s + 1];
    // With inner 0 the inner points all meet at the centre, and one triangle of each quad has no
    // area.
    b.quad(a[0], a[1], c[1], c[0]);
  }
  // Only a full disc without a hole is convex.
  return b.done(inner <= 0 && arc >= 360);
}

}  // namespace

bool isPrimitiveMesh(const std::string& name) {
  // Each name needs its own branch in primitiveMesh, where whatever is left over is built as a
  // ring.
  static const char* kNames[] = {"box", "sphere", "cylinder", "plane", "torus", "ring", "wedge"};
  for (const char* n : kNames)
    if (name == n) return true;
  return false;
}

const PrimitiveMesh* primitiveMesh(const std::string& name, float inner, float arc) {
  if (!isPrimitiveMesh(name)) return nullptr;
  bool shaped = name == "torus" || name == "ring";
  // Other shapes ignore the parameters, so each has one cache entry whatever the caller passes.
  if (!shaped) inner = arc = 0;
  // The upper limit keeps some thickness: at 0.98 a torus tube still has radius 0.005.
  inner = std::clamp(inner, 0.0f, 0.98f);
  arc = std::clamp(arc, 1.0f, 360.0f);
  static std::mutex mu;
  static std::map<std::tuple<std::string, float, float>, std::unique_ptr<PrimitiveMesh>> cache;
  // Held while building too, so two threads asking for the same new shape do not both make it.
  std::lock_guard<std::mutex> lock(mu);
  // Parameters are compared exactly, after clamping: arcs of 360 and 400 share a mesh, 90 and 90.5
  // do not.
  auto key = std::make_tuple(name, shaped ? inner : 0.0f, shaped ? arc : 0.0f);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second.get();
  PrimitiveMesh m;
  if (name == "box")
    m = box();
  else if (name == "wedge")
    m = wedge();
  else if (name == "sphere")
    m = sphere();
  else if (name == "cylinder")
    m = cylinder();
  else if (name == "plane")
    m = plane();
  else if (name == "torus")
    m = torus(inner, arc);
  else
    m = ring(inner, arc);
  auto& slot = cache[key];
  slot = std::make_unique<PrimitiveMesh>(std::move(m));
  return slot.get();
}

}  // namespace salvo::physics
