// The primitive meshes a MeshRenderer names, built on the CPU (so tests can check them without
// a GL context). Object space, right-handed, +y up, counter-clockwise front faces:
//   box       unit cube centred on the origin
//   sphere    diameter 1
//   cylinder  diameter 1, height 2 along y
//   plane     10 x 10 in xz, facing +y (a grid of 24 x 24 squares, row by row; 16 x 16 below
//             the finest level)
//   torus     about the y axis, outer diameter 1, tube from `inner` x outer radius to the rim
//   ring      flat annulus in xz (both faces), radii as the torus
//   wedge     unit cube cut on the diagonal: full bottom and +z faces, slope down to -z
// torus and ring sweep `arc` degrees from +x towards +z; a partial torus has end caps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/math.h"

namespace salvo::gl {

struct MeshData {
  // Interleaved position (3) and normal (3).
  std::vector<float> vertices;
  std::vector<uint32_t> indices;
  Vec3 boundsMin, boundsMax;
  // Meshes made of flat cells (the plane, the grid box): cell k is indices 6k to 6k + 5, the
  // rectangle `centre` +- `u` +- `v` (object space), facing `normal`.
  struct Cell {
    Vec3 centre, u, v, normal;
  };
  std::vector<Cell> cells;

  size_t vertexCount() const { return vertices.size() / 6; }
  Vec3 position(size_t i) const {
    return {vertices[i * 6], vertices[i * 6 + 1], vertices[i * 6 + 2]};
  }
  Vec3 normal(size_t i) const {
    return {vertices[i * 6 + 3], vertices[i * 6 + 4], vertices[i * 6 + 5]};
  }
};

// Levels of detail of the curved shapes (sphere, cylinder, torus, ring), 0 the coarsest; the
// plane has two (below the finest and the finest), the other shapes are the same at every
// level.
inline constexpr int kMeshDetails = 4;
// The coarsest level whose outline stays within a fraction of a pixel of the true round shape
// for a radius of `radiusPx` pixels on screen (or texels of a shadow map).
int meshDetailFor(float radiusPx);
bool isCurved(const std::string& name);

// An unknown name builds the box. `inner` and `arc` matter for torus and ring only.
MeshData buildPrimitive(const std::string& name, float inner = 0.6f, float arc = 360,
                        int detail = kMeshDetails - 1);

// The box with every face a grid of cells, nx x ny x nz along x, y and z: a long box lit per
// vertex needs vertices along it, as the plane does.
MeshData buildGridBox(int nx, int ny, int nz);

// The key under which a primitive's levels are cached: parameters that do not change the shape
// are left out, the rest rounded so float noise does not make new meshes.
std::string primitiveKey(const std::string& name, float inner, float arc);

}  // namespace salvo::gl
