// A GfxObj's polygons as a triangle list in glTF's frame: each polygon fanned
// from its first vertex (its front side), each vertex with its normal.
// The record's bytes are untrusted: a polygon naming a vertex the table does
// not hold, or a vertex that is not finite, loses the triangles touching it.
#pragma once

#include <cstdint>
#include <vector>

#include "stavemoor/dat/file_type/gfx_obj.h"

namespace stavemoor::exports::gltf {

struct TriangleMesh {
  std::vector<float> positions;  // x, y, z per vertex, exactly the record's origins mapped
  std::vector<float> normals;    // unit length, per vertex
  std::vector<std::uint32_t> indices;
  [[nodiscard]] bool empty() const { return indices.empty(); }
};

// The drawn polygons (the first table, the second one holding the coarser
// collision polygons), else the second. Empty when no
// polygon yields a triangle.
[[nodiscard]] TriangleMesh gfx_obj_triangles(const dat::file_type::GfxObj& obj);

// What stands for an object with nothing to draw: an octahedron half a metre
// across, resting on the origin.
[[nodiscard]] const TriangleMesh& marker_mesh();

}  // namespace stavemoor::exports::gltf
