/*
 * Generates the built-in shapes as indexed triangles with normals, centred on the origin. A
 * request by name has its arc and detail clamped and goes to one generator, which feeds vertices
 * and faces to a Builder and takes the finished mesh with its bounds from it. The detail level
 * indexes tables of segment counts, and the choice of level by size on screen reads the same
 * table, so the two stay in agreement. Flat shapes repeat corner vertices because each face needs
 * its own normal.
 */
#include "platform/render/gl/meshes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace salvo::gl {
namespace {

class Builder {
 public:
  // Appends position then normal, six floats, and returns the index for use in tri().
  uint32_t vertex(const Vec3& p, const Vec3& n) {
    const float v[6] = {p.x, p.y, p.z, n.x, n.y, n.z};
    out.vertices.insert(out.vertices.end(), v, v + 6);
    return static_cast<uint32_t>(out.vertexCount() - 1);
  }
  // A triangle wound counter-clockwise as seen from the side its normals point to, whatever
  // order the generator produced it in.
  void tri(uint32_t a, uint32_t b, uint32_t c) {
    Vec3 pa = out.position(a), pb = out.position(b), pc = out.position(c);
    Vec3 face = (pb - pa).cross(pc - pa);
    Vec3 n = out.normal(a) + out.normal(b) + out.normal(c);
    // Compares the face direction with the sum of the three normals and swaps two corners if they
    // disagree. Generators may therefore ignore winding, but their normals must be right before
    // the triangle is added.
    if (face.dot(n) < 0) std::swap(b, c);
    out.indices.insert(out.indices.end(), {a, b, c});
  }
  // The corners must follow the outline in either direction; a to c is the shared diagonal.
  void quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    tri(a, b, c);
    tri(a, c, d);
  }
  // A flat polygon face with its own vertices.
  void face(std::initializer_list<Vec3> pts, const Vec3& n) {
    std::vector<uint32_t> ids;
    for (const Vec3& p : pts) ids.push_back(vertex(p, n));
    // A fan from the first point, so the polygon must be convex: four points give triangles 0 1 2
    // and 0 2 3.
    for (size_t i = 1; i + 1 < ids.size(); ++i) tri(ids[0], ids[i], ids[i + 1]);
  }
  MeshData finish() {
    // Starts inside out so that the first vertex replaces both corners.
    Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    for (size_t i = 0; i < out.vertexCount(); ++i) {
      Vec3 p = out.position(i);
      lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
      hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    out.boundsMin = lo;
    out.boundsMax = hi;
    // Moves the mesh out, so the builder is spent after this call.
    return std::move(out);
  }
  MeshData out;
};

MeshData box() {
  Builder b;
  const float h = 0.5f;
  for (int axis = 0; axis < 3; ++axis)
    for (int sign = -1; sign <= 1; sign += 2) {
      // Places a point given in the face's own two directions: for axis 1 (y), u runs along z and
      // v along x.
      auto pt = [&](float u, float v) {
        float c[3];
        c[axis] = h * sign;
        c[(axis + 1) % 3] = u;
        c[(axis + 2) % 3] = v;
        return Vec3{c[0], c[1], c[2]};
      };
      float n[3] = {0, 0, 0};
      n[axis] = static_cast<float>(sign);
      b.face({pt(-h, -h), pt(h, -h), pt(h, h), pt(-h, h)}, {n[0], n[1], n[2]});
    }
  return b.finish();
}

// Segments around a curved shape at each level of detail.
constexpr int kAround[kMeshDetails] = {12, 18, 24, 36};
constexpr int kTube[kMeshDetails] = {8, 8, 12, 16};  // around a torus's tube

// The last column repeats the first, so a row has lon + 1 vertices and no index has to wrap.
// Detail 0 has 12 by 6 segments and 7 * 13 = 91 vertices.
MeshData sphere(int detail) {
  Builder b;
  const int lon = kAround[detail], lat = lon / 2;
  const float r = 0.5f;
  for (int i = 0; i <= lat; ++i) {
    float th = kPi * static_cast<float>(i) / lat;
    for (int j = 0; j <= lon; ++j) {
      float ph = 2 * kPi * static_cast<float>(j) / lon;
      Vec3 n{std::sin(th) * std::cos(ph), std::cos(th), std::sin(th) * std::sin(ph)};
      b.vertex(n * r, n);
    }
  }
  for (int i = 0; i < lat; ++i)
    for (int j = 0; j < lon; ++j) {
      uint32_t a = i * (lon + 1) + j, c = a + lon + 1;
      // The first and last rows each collapse into a pole, where one triangle of the pair would
      // have no area and is left out.
      if (i != 0) b.tri(a, c, a + 1);
      if (i != lat - 1) b.tri(a + 1, c, c + 1);
    }
  return b.finish();
}

// Radius 0.5 and height 2. The caps do not share the side's rim vertices, since their normals
// point along y and not outwards.
MeshData cylinder(int detail) {
  Builder b;
  const int seg = kAround[detail];
  const float r = 0.5f, h = 1.0f;
  for (int j = 0; j <= seg; ++j) {
    float ph = 2 * kPi * static_cast<float>(j) / seg;
    Vec3 n{std::cos(ph), 0, std::sin(ph)};
    b.vertex({n.x * r, -h, n.z * r}, n);
    b.vertex({n.x * r, h, n.z * r}, n);
  }
  // Side vertices alternate bottom (even) and top (odd), so this order walks round the outline of
  // one strip.
  for (int j = 0; j < seg; ++j) b.quad(2 * j, 2 * j + 2, 2 * j + 3, 2 * j + 1);
  for (int sign = -1; sign <= 1; sign += 2) {
    Vec3 n{0, static_cast<float>(sign), 0};
    uint32_t centre = b.vertex({0, h * sign, 0}, n);
    b.vertex({r, h * sign, 0}, n);
    for (int j = 1; j <= seg; ++j) {
      float ph = 2 * kPi * static_cast<float>(j) / seg;
      uint32_t v = b.vertex({std::cos(ph) * r, h * sign, std::sin(ph) * r}, n);
      // v - 1 is the rim vertex added just before, which holds only while nothing else is added
      // between them.
      b.tri(centre, v - 1, v);
    }
  }
  return b.finish();
}

// A grid rather than two triangles: the floor is lit per vertex, so its light needs vertices
// to follow the view across it.
MeshData plane(int detail) {
  Builder b;
  // At the finest level fine enough that the squares under a caster, which read the shadow
  // map, stay few near the camera (more triangles cost more than they save); without shadows
  // a coarser grid lights it as well.
  const int n = detail == kMeshDetails - 1 ? 24 : 16;
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j <= n; ++j)
      b.vertex({-5 + 10.0f * static_cast<float>(j) / n, 0, -5 + 10.0f * static_cast<float>(i) / n},
               {0, 1, 0});
  const float cell = 10.0f / n;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      uint32_t a = i * (n + 1) + j;
      b.quad(a, a + 1, a + n + 2, a + n + 1);
      // A cell is recorded for a grid square as its centre, two half-edge vectors and the normal.
      // With 16 squares a side the cell is 0.625 wide and the first centre lies at -4.6875.
      b.out.cells.push_back({{-5 + cell * (static_cast<float>(j) + 0.5f), 0,
                              -5 + cell * (static_cast<float>(i) + 0.5f)},
                             {cell * 0.5f, 0, 0},
                             {0, 0, cell * 0.5f},
                             {0, 1, 0}});
    }
  return b.finish();
}

MeshData wedge() {
  Builder b;
  const float h = 0.5f;
  b.face({{-h, -h, -h}, {h, -h, -h}, {h, -h, h}, {-h, -h, h}}, {0, -1, 0});  // bottom
  b.face({{-h, -h, h}, {h, -h, h}, {h, h, h}, {-h, h, h}}, {0, 0, 1});       // back
  // The slope climbs from the bottom edge at -z to the top edge at +z, so its normal leans up and
  // towards -z.
  Vec3 slope = Vec3{0, 1, -1}.normalized();
  b.face({{-h, -h, -h}, {h, -h, -h}, {h, h, h}, {-h, h, h}}, slope);
  b.face({{-h, -h, -h}, {-h, -h, h}, {-h, h, h}}, {-1, 0, 0});
  b.face({{h, -h, -h}, {h, -h, h}, {h, h, h}}, {1, 0, 0});
  return b.finish();
}

// Scales a full circle's segment count to the arc, rounding up: 100 degrees of 48 segments is
// 13.3, so 14. At least two are kept for a tiny arc.
int arcSegments(float arcDeg, int full) {
  return std::max(2, static_cast<int>(std::ceil(full * arcDeg / 360.0f)));
}

MeshData torus(float inner, float arcDeg, int detail) {
  Builder b;
  // inner is the hole's radius as a share of the outer one: 0.6 gives radii 0.5 and 0.3, hence a
  // centre line at 0.4 and a tube radius of 0.1. The clamp keeps some tube.
  const float ro = 0.5f, ri = 0.5f * std::clamp(inner, 0.0f, 0.98f);
  const float major = (ro + ri) * 0.5f, minor = (ro - ri) * 0.5f;
  const int seg = arcSegments(arcDeg, kAround[detail] * 4 / 3), tube = kTube[detail];
  const float arc = arcDeg * kDeg2Rad;
  for (int i = 0; i <= seg; ++i) {
    float u = arc * static_cast<float>(i) / seg;
    Vec3 dir{std::cos(u), 0, std::sin(u)};
    for (int j = 0; j <= tube; ++j) {
      float v = 2 * kPi * static_cast<float>(j) / tube;
      Vec3 n = dir * std::cos(v) + Vec3{0, std::sin(v), 0};
      b.vertex(dir * major + n * minor, n);
    }
  }
  for (int i = 0; i < seg; ++i)
    for (int j = 0; j < tube; ++j) {
      uint32_t a = i * (tube + 1) + j, c = a + tube + 1;
      b.quad(a, c, c + 1, a + 1);
    }
  // A partial arc leaves the tube open at both ends, so each gets a flat disc; in a full circle
  // the ends meet.
  if (arcDeg < 359.99f) {
    for (int end = 0; end < 2; ++end) {
      float u = end ? arc : 0;
      Vec3 dir{std::cos(u), 0, std::sin(u)};
      // The tangent of the circle, turned to face away from the tube: backwards at the start and
      // forwards at the end.
      Vec3 n = Vec3{-std::sin(u), 0, std::cos(u)} * (end ? 1.0f : -1.0f);
      uint32_t centre = b.vertex(dir * major, n);
      uint32_t base = 0;
      for (int j = 0; j <= tube; ++j) {
        float v = 2 * kPi * static_cast<float>(j) / tube;
        uint32_t id =
            b.vertex(dir * (major + minor * std::cos(v)) + Vec3{0, minor * std::sin(v), 0}, n);
        if (j == 0) base = id;
      }
      for (int j = 0; j < tube; ++j) b.tri(centre, base + j, base + j + 1);
    }
  }
  return b.finish();
}

MeshData ring(float inner, float arcDeg, int detail) {
  Builder b;
  const float ro = 0.5f, ri = 0.5f * std::clamp(inner, 0.0f, 0.99f);
  // Multiplied before dividing, as these are integers: 12 gives 21 segments and 36 gives 64.
  const int seg = arcSegments(arcDeg, kAround[detail] * 16 / 9);
  const float arc = arcDeg * kDeg2Rad;
  // The ring has no thickness, so both faces lie at y = 0 with separate vertices and opposite
  // normals.
  for (int side = -1; side <= 1; side += 2) {
    Vec3 n{0, static_cast<float>(side), 0};
    uint32_t base = static_cast<uint32_t>(b.out.vertexCount());
    for (int i = 0; i <= seg; ++i) {
      float u = arc * static_cast<float>(i) / seg;
      Vec3 dir{std::cos(u), 0, std::sin(u)};
      b.vertex(dir * ri, n);
      b.vertex(dir * ro, n);
    }
    for (int i = 0; i < seg; ++i) {
      uint32_t a = base + 2 * i;
      b.quad(a, a + 1, a + 3, a + 2);
    }
  }
  return b.finish();
}

}  // namespace

bool isCurved(const std::string& name) {
  return name == "sphere" || name == "cylinder" || name == "torus" || name == "ring";
}

// Picks the coarsest level that stays within the limit. With 12 sides the error is about 0.034 of
// the radius, so level 0 serves up to 22 px, level 1 to about 49 and level 2 to about 87; anything
// larger gets the finest level.
int meshDetailFor(float radiusPx) {
  // A polygon of n sides strays r (1 - cos(pi / n)) from its circle: under 0.75 px.
  for (int d = 0; d < kMeshDetails - 1; ++d)
    if (radiusPx * (1 - std::cos(kPi / static_cast<float>(kAround[d]))) <= 0.75f) return d;
  return kMeshDetails - 1;
}

// A unit box whose faces are split into grids, with counts below 1 taken as 1. For 4, 1, 2 the top
// face has 2 squares along z and 4 along x, so 8 cells.
MeshData buildGridBox(int nx, int ny, int nz) {
  Builder b;
  const int cells[3] = {std::max(1, nx), std::max(1, ny), std::max(1, nz)};
  for (int axis = 0; axis < 3; ++axis)
    for (int sign = -1; sign <= 1; sign += 2) {
      const int ua = (axis + 1) % 3, va = (axis + 2) % 3;
      const int nu = cells[ua], nv = cells[va];
      auto pt = [&](float u, float v) {
        float c[3];
        c[axis] = 0.5f * static_cast<float>(sign);
        c[ua] = u;
        c[va] = v;
        return Vec3{c[0], c[1], c[2]};
      };
      float n[3] = {0, 0, 0};
      n[axis] = static_cast<float>(sign);
      const Vec3 normal{n[0], n[1], n[2]};
      // Vertices of the earlier faces are already in the mesh, so this face's indices start here.
      const auto first = static_cast<uint32_t>(b.out.vertexCount());
      for (int i = 0; i <= nv; ++i)
        for (int j = 0; j <= nu; ++j)
          b.vertex(pt(-0.5f + static_cast<float>(j) / nu, -0.5f + static_cast<float>(i) / nv),
                   normal);
      const float du = 0.5f / nu, dv = 0.5f / nv;
      for (int i = 0; i < nv; ++i)
        for (int j = 0; j < nu; ++j) {
          const uint32_t a = first + i * (nu + 1) + j;
          b.quad(a, a + 1, a + nu + 2, a + nu + 1);
          // pt() also fills in the fixed axis; subtracting pt(0, 0) cancels it and leaves a pure
          // half-edge vector.
          b.out.cells.push_back({pt(-0.5f + du * (2 * j + 1), -0.5f + dv * (2 * i + 1)),
                                 pt(du, 0) - pt(0, 0), pt(0, dv) - pt(0, 0), normal});
        }
    }
  return b.finish();
}

MeshData buildPrimitive(const std::string& name, float inner, float arc, int detail) {
  arc = std::clamp(arc, 1.0f, 360.0f);
  // The generators index their segment tables with this value unchecked.
  detail = std::clamp(detail, 0, kMeshDetails - 1);
  if (name == "sphere") return sphere(detail);
  if (name == "cylinder") return cylinder(detail);
  if (name == "plane") return plane(detail);
  if (name == "wedge") return wedge();
  if (name == "torus") return torus(inner, arc, detail);
  if (name == "ring") return ring(inner, arc, detail);
  return box();
}

// Only torus and ring depend on inner and arc, so other shapes have the same key whatever is
// passed. A torus with 0.5 and 90 gives "torus:0.500:90.0"; values that round alike share a key,
// and the detail level is not part of it.
std::string primitiveKey(const std::string& name, float inner, float arc) {
  if (name != "torus" && name != "ring") return name;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s:%.3f:%.1f", name.c_str(), std::clamp(inner, 0.0f, 0.99f),
                std::clamp(arc, 1.0f, 360.0f));
  return buf;
}

}  // namespace salvo::gl
