// The primitive meshes: closed shapes wound outwards (their signed volume is the shape's
// volume), sizes as the renderer promises, and the shape parameters that make new meshes.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/render/gl/meshes.h"

namespace salvo::gl {
namespace {

// Divergence theorem: positive only when every triangle faces outwards.
double signedVolume(const MeshData& m) {
  double v = 0;
  for (size_t i = 0; i + 2 < m.indices.size(); i += 3) {
    Vec3 a = m.position(m.indices[i]), b = m.position(m.indices[i + 1]),
         c = m.position(m.indices[i + 2]);
    v += a.dot(b.cross(c)) / 6.0;
  }
  return v;
}

// Every triangle's winding agrees with its vertices' normals.
int trianglesFacingAgainstNormals(const MeshData& m) {
  int bad = 0;
  for (size_t i = 0; i + 2 < m.indices.size(); i += 3) {
    Vec3 a = m.position(m.indices[i]), b = m.position(m.indices[i + 1]),
         c = m.position(m.indices[i + 2]);
    Vec3 face = (b - a).cross(c - a);
    if (face.length() < 1e-9f) continue;
    Vec3 n = m.normal(m.indices[i]) + m.normal(m.indices[i + 1]) + m.normal(m.indices[i + 2]);
    if (face.dot(n) <= 0) ++bad;
  }
  return bad;
}

TEST(Meshes, ClosedShapesAreWoundOutwardsWithTheirVolume) {
  struct Case {
    const char* name;
    float inner, arc;
    double volume, tolerance;
    Vec3 lo, hi;
  };
  const double pi = 3.14159265358979;
  // Torus of outer radius 0.5, inner 0.3: tube radius 0.1 around a centre line of radius 0.4.
  const double torusVolume = 2 * pi * pi * 0.4 * 0.1 * 0.1;
  const Case cases[] = {
      {"box", 0, 360, 1.0, 1e-6, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
      {"sphere", 0, 360, pi / 6, 0.02, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
      {"cylinder", 0, 360, pi * 0.25 * 2, 0.02, {-0.5f, -1, -0.5f}, {0.5f, 1, 0.5f}},
      {"wedge", 0, 360, 0.5, 1e-6, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
      {"torus", 0.6f, 360, torusVolume, 0.03, {-0.5f, -0.1f, -0.5f}, {0.5f, 0.1f, 0.5f}},
      {"torus", 0.6f, 180, torusVolume / 2, 0.03, {-0.5f, -0.1f, 0}, {0.5f, 0.1f, 0.5f}},
  };
  for (const Case& c : cases)
    for (int detail = 0; detail < kMeshDetails; ++detail) {
      SCOPED_TRACE(std::string(c.name) + " arc " + std::to_string(c.arc) + " detail " +
                   std::to_string(detail));
      MeshData m = buildPrimitive(c.name, c.inner, c.arc, detail);
      ASSERT_FALSE(m.indices.empty());
      // The coarser levels are inscribed polygons: a little smaller.
      const double tolerance = detail == kMeshDetails - 1 ? c.tolerance : 0.15;
      EXPECT_NEAR(signedVolume(m), c.volume, c.volume * tolerance);
      EXPECT_EQ(trianglesFacingAgainstNormals(m), 0);
      if (detail == kMeshDetails - 1) {
        EXPECT_NEAR(m.boundsMin.x, c.lo.x, 1e-3);
        EXPECT_NEAR(m.boundsMin.y, c.lo.y, 1e-3);
        EXPECT_NEAR(m.boundsMin.z, c.lo.z, 1e-2);
        EXPECT_NEAR(m.boundsMax.x, c.hi.x, 1e-3);
        EXPECT_NEAR(m.boundsMax.y, c.hi.y, 1e-3);
        EXPECT_NEAR(m.boundsMax.z, c.hi.z, 1e-3);
      } else {  // inside the finest level's bounds, and not far inside
        for (int a = 0; a < 3; ++a) {
          const float lo[3] = {c.lo.x, c.lo.y, c.lo.z}, hi[3] = {c.hi.x, c.hi.y, c.hi.z};
          const float mlo[3] = {m.boundsMin.x, m.boundsMin.y, m.boundsMin.z},
                      mhi[3] = {m.boundsMax.x, m.boundsMax.y, m.boundsMax.z};
          const float slack = (hi[a] - lo[a]) * 0.02f;
          EXPECT_GE(mlo[a], lo[a] - 1e-3f);
          EXPECT_LE(mlo[a], lo[a] + slack);
          EXPECT_LE(mhi[a], hi[a] + 1e-3f);
          EXPECT_GE(mhi[a], hi[a] - slack);
        }
      }
    }
}

TEST(Meshes, RoundShapesGetFinerAsTheyGrowOnScreen) {
  int last = 0;
  for (float px : {0.5f, 5.0f, 20.0f, 40.0f, 60.0f, 100.0f, 300.0f, 3000.0f}) {
    int d = meshDetailFor(px);
    EXPECT_GE(d, last) << px << " px";
    last = d;
  }
  EXPECT_EQ(meshDetailFor(2), 0);
  EXPECT_EQ(meshDetailFor(1000), kMeshDetails - 1);
  for (const char* name : {"sphere", "cylinder", "torus", "ring"})
    for (int d = 1; d < kMeshDetails; ++d)
      EXPECT_GT(buildPrimitive(name, 0.6f, 360, d).indices.size(),
                buildPrimitive(name, 0.6f, 360, d - 1).indices.size())
          << name << " detail " << d;
  // Flat shapes are the same at every level.
  EXPECT_EQ(buildPrimitive("box", 0.6f, 360, 0).vertices, buildPrimitive("box").vertices);
}

TEST(Meshes, FlatShapesFaceTheirNormalsAndKeepTheirArea) {
  auto area = [](const MeshData& m, Vec3 side) {
    double a = 0;
    for (size_t i = 0; i + 2 < m.indices.size(); i += 3) {
      Vec3 p = m.position(m.indices[i]), q = m.position(m.indices[i + 1]),
           r = m.position(m.indices[i + 2]);
      Vec3 f = (q - p).cross(r - p);
      if (f.dot(side) > 0) a += f.length() / 2;
    }
    return a;
  };
  MeshData plane = buildPrimitive("plane");
  EXPECT_NEAR(area(plane, {0, 1, 0}), 100, 1e-3);
  EXPECT_NEAR(area(plane, {0, -1, 0}), 0, 1e-9);  // one-sided floor

  // A ring is seen from both sides; a quarter of it covers a quarter of the annulus.
  const double annulus = 3.14159265 * (0.25 - 0.09);
  MeshData ring = buildPrimitive("ring", 0.6f, 360);
  EXPECT_EQ(trianglesFacingAgainstNormals(ring), 0);
  EXPECT_NEAR(area(ring, {0, 1, 0}), annulus, annulus * 0.01);
  EXPECT_NEAR(area(ring, {0, -1, 0}), annulus, annulus * 0.01);
  MeshData quarter = buildPrimitive("ring", 0.6f, 90);
  EXPECT_NEAR(area(quarter, {0, 1, 0}), annulus / 4, annulus * 0.01);
  for (size_t i = 0; i < quarter.vertexCount(); ++i) {
    EXPECT_GE(quarter.position(i).x, -1e-5f);  // swept from +x towards +z
    EXPECT_GE(quarter.position(i).z, -1e-5f);
  }
}

// Meshes of cells (the floor, long boxes drawn per vertex): closed where they should be, and each
// cell's two triangles inside its own rectangle, so a cell can be drawn or left on its own.
TEST(Meshes, CellsHoldTheirOwnTrianglesAndCoverTheSurface) {
  struct Case {
    const char* what;
    MeshData mesh;
    double area;
    bool closed;
  };
  const Case cases[] = {
      {"plane", buildPrimitive("plane"), 100, false},
      {"grid box 1x1x1", buildGridBox(1, 1, 1), 6, true},
      {"grid box 3x1x27", buildGridBox(3, 1, 27), 6, true},
      {"grid box 2x5x1", buildGridBox(2, 5, 1), 6, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MeshData& m = c.mesh;
    ASSERT_EQ(m.indices.size(), m.cells.size() * 6);
    EXPECT_EQ(trianglesFacingAgainstNormals(m), 0);
    if (c.closed) {
      EXPECT_NEAR(signedVolume(m), 1.0, 1e-5);
      EXPECT_NEAR(m.boundsMin.x, -0.5f, 1e-6);
      EXPECT_NEAR(m.boundsMax.z, 0.5f, 1e-6);
    }
    double cellArea = 0, triangleArea = 0;
    for (size_t k = 0; k < m.cells.size(); ++k) {
      const MeshData::Cell& cell = m.cells[k];
      cellArea += 4 * cell.u.length() * cell.v.length();
      for (size_t i = k * 6; i < k * 6 + 6; ++i) {
        const Vec3 d = m.position(m.indices[i]) - cell.centre;
        EXPECT_LE(std::fabs(d.dot(cell.u)), cell.u.dot(cell.u) + 1e-6f) << "cell " << k;
        EXPECT_LE(std::fabs(d.dot(cell.v)), cell.v.dot(cell.v) + 1e-6f) << "cell " << k;
        EXPECT_NEAR(d.dot(cell.u.cross(cell.v)), 0, 1e-6) << "cell " << k;
      }
    }
    for (size_t i = 0; i + 2 < m.indices.size(); i += 3) {
      Vec3 a = m.position(m.indices[i]), b = m.position(m.indices[i + 1]),
           cc = m.position(m.indices[i + 2]);
      triangleArea += (b - a).cross(cc - a).length() / 2;
    }
    EXPECT_NEAR(cellArea, c.area, c.area * 1e-5);
    EXPECT_NEAR(triangleArea, c.area, c.area * 1e-5);
  }
}

TEST(Meshes, UnknownNamesBuildTheBoxAndKeysIgnoreUnusedParameters) {
  MeshData box = buildPrimitive("box"), odd = buildPrimitive("teapot");
  EXPECT_EQ(odd.vertices, box.vertices);
  EXPECT_EQ(primitiveKey("box", 0.2f, 90), primitiveKey("box", 0.7f, 360));
  EXPECT_NE(primitiveKey("torus", 0.2f, 360), primitiveKey("torus", 0.7f, 360));
  EXPECT_NE(primitiveKey("ring", 0.5f, 90), primitiveKey("ring", 0.5f, 180));
  EXPECT_EQ(primitiveKey("ring", 0.5f, 90), primitiveKey("ring", 0.50001f, 90.00001f));
}

}  // namespace
}  // namespace salvo::gl
