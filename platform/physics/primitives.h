// The primitive meshes the colliders are made from, in the object's own units (before scale).
//   "box"      unit cube centred on the origin
//   "sphere"   diameter 1
//   "cylinder" diameter 1, height 2 along y
//   "plane"    10 x 10 flat quad in the xz plane, facing +y
//   "torus"    about the y axis: outer radius 0.5, tube from 0.5 x inner out to the rim
//   "ring"     flat annulus in the xz plane, radii as the torus (no thickness)
//   "wedge"    the unit cube cut on the diagonal: full bottom and +z faces, slope down to -z
// Torus and ring sweep `arc` degrees from +x towards +z; a partial torus has end caps.
// These match the shapes the renderer draws.
#pragma once

#include <string>
#include <vector>

#include "platform/core/math.h"

namespace salvo::physics {

struct PrimitiveMesh {
  std::vector<Vec3> vertices;
  std::vector<int> triangles;  // three indices per triangle, counter-clockwise seen from outside
  Vec3 boundsMin, boundsMax;
  bool convex = false;  // the mesh is its own convex hull
};

bool isPrimitiveMesh(const std::string& name);
// Cached; nullptr for an unknown name.
const PrimitiveMesh* primitiveMesh(const std::string& name, float inner = 0.6f, float arc = 360);

}  // namespace salvo::physics
