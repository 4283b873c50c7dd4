/*
 * Turns an object record's polygons into triangles with one shared position and normal per used
 * vertex, and builds the fixed marker for objects with nothing to draw. Polygons are visited by
 * ascending key, and output vertices are numbered in the order the triangles first ask for them.
 * Positions are written before the normals, because a missing normal is worked out from the
 * finished triangles.
 */
#include "gltf_object_mesh.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "gltf_frame.h"

namespace stavemoor::exports::gltf {
namespace {

bool finite(const Vec3& v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// `v` scaled to length 1, or nothing when it has no direction.
std::optional<Vec3> unit(const Vec3& v) {
  if (!finite(v)) return std::nullopt;
  // Finite components can still overflow here: a component of 1e20 squares to infinity in float,
  // and the test below then rejects the vector.
  const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (!(length > 1e-12f) || !std::isfinite(length)) return std::nullopt;
  return Vec3{v[0] / length, v[1] / length, v[2] / length};
}

// The result is not scaled: its length is twice the triangle's area, so a sum of these lets large
// faces weigh more.
Vec3 face_normal(const Vec3& a, const Vec3& b, const Vec3& c) {
  const Vec3 u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, w{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  return {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
}

// The polygons in ascending key order, so a record gives the same file every time.
std::vector<const dat::graphics::Polygon*> in_key_order(
    const std::unordered_map<std::uint16_t, dat::graphics::Polygon>& table) {
  std::vector<std::pair<std::uint16_t, const dat::graphics::Polygon*>> keyed;
  keyed.reserve(table.size());
  for (const auto& [key, polygon] : table) keyed.emplace_back(key, &polygon);
  std::sort(keyed.begin(), keyed.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<const dat::graphics::Polygon*> out;
  out.reserve(keyed.size());
  for (const auto& entry : keyed) out.push_back(entry.second);
  return out;
}

}  // namespace

TriangleMesh gfx_obj_triangles(const dat::file_type::GfxObj& obj) {
  // The choice looks only at whether the first table is empty; a first table whose polygons all
  // get dropped does not fall back to the second.
  const auto& table = obj.polygons_a.empty() ? obj.polygons_b : obj.polygons_a;
  const auto& vertices = obj.vertex_array.vertices;
  TriangleMesh mesh;
  std::unordered_map<std::uint16_t, std::uint32_t> slot_of;  // record vertex id -> output vertex
  std::vector<const dat::graphics::SWVertex*> used;
  // Numbers a vertex on first use, so vertices no polygon names stay out of the mesh. A missing or
  // non-finite vertex gets no number.
  const auto slot = [&](std::uint16_t id) -> std::optional<std::uint32_t> {
    if (const auto found = slot_of.find(id); found != slot_of.end()) return found->second;
    const auto vertex = vertices.find(id);
    if (vertex == vertices.end() || !finite(to_gltf(vertex->second.origin))) return std::nullopt;
    const auto index = static_cast<std::uint32_t>(used.size());
    used.push_back(&vertex->second);
    slot_of.emplace(id, index);
    return index;
  };
  for (const dat::graphics::Polygon* polygon : in_key_order(table)) {
    const auto& ids = polygon->vertex_ids;
    // Ids p, q, r, s give (p, q, r) and (p, r, s). Writing the test as k + 1 < size keeps lists of
    // zero to two ids out without unsigned underflow.
    for (std::size_t k = 1; k + 1 < ids.size(); ++k) {
      if (ids[0] == ids[k] || ids[k] == ids[k + 1] || ids[0] == ids[k + 1]) continue;
      // The three lookups run before the check, so a dropped triangle can still leave its good
      // vertices in the mesh without an index to them.
      const auto a = slot(ids[0]), b = slot(ids[k]), c = slot(ids[k + 1]);
      if (!a || !b || !c) continue;
      mesh.indices.insert(mesh.indices.end(), {*a, *b, *c});
    }
  }
  // A vertex whose stored normal has no direction takes the sum of its faces'.
  std::vector<Vec3> summed(used.size(), Vec3{0, 0, 0});
  mesh.positions.reserve(3 * used.size());
  for (const dat::graphics::SWVertex* v : used) {
    const Vec3 p = to_gltf(v->origin);
    mesh.positions.insert(mesh.positions.end(), p.begin(), p.end());
  }
  const auto position = [&](std::uint32_t i) {
    return Vec3{mesh.positions[3 * i], mesh.positions[3 * i + 1], mesh.positions[3 * i + 2]};
  };
  for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
    const Vec3 n = face_normal(position(mesh.indices[t]), position(mesh.indices[t + 1]),
                               position(mesh.indices[t + 2]));
    // Finite positions can overflow in the cross product; one such face would spoil the sums of
    // its three vertices.
    if (!finite(n)) continue;
    for (std::size_t k = 0; k < 3; ++k)
      for (std::size_t c = 0; c < 3; ++c) summed[mesh.indices[t + k]][c] += n[c];
  }
  mesh.normals.reserve(3 * used.size());
  for (std::size_t i = 0; i < used.size(); ++i) {
    // Order of choice: the stored normal, the summed faces, then straight up, so the unit length
    // holds even for a vertex whose faces cancel out.
    const Vec3 n = unit(to_gltf(used[i]->normal))
                       .or_else([&] { return unit(summed[i]); })
                       .value_or(Vec3{0, 1, 0});
    mesh.normals.insert(mesh.normals.end(), n.begin(), n.end());
  }
  return mesh;
}

const TriangleMesh& marker_mesh() {
  static const TriangleMesh marker = [] {
    constexpr float r = 0.25f;
    TriangleMesh m;
    // Six points: east, west, top, bottom, south, north (glTF +x, -x, +y, -y, +z, -z).
    const Vec3 points[6] = {{r, r, 0}, {-r, r, 0}, {0, 2 * r, 0}, {0, 0, 0}, {0, r, r}, {0, r, -r}};
    // Wound to face outward: {0, 2, 4} gives the cross product (r², r², r²), pointing away from
    // the centre.
    const std::uint32_t faces[8][3] = {{0, 2, 4}, {4, 2, 1}, {1, 2, 5}, {5, 2, 0},
                                       {4, 3, 0}, {1, 3, 4}, {5, 3, 1}, {0, 3, 5}};
    // Flat faces: three vertices of their own each.
    for (const auto& face : faces) {
      // The dereference relies on each face having area; an edit that flattens one leaves no value
      // here.
      const Vec3 n = *unit(face_normal(points[face[0]], points[face[1]], points[face[2]]));
      for (const std::uint32_t k : face) {
        // Taken before the position is appended, so the indices simply run from 0 to 23.
        m.indices.push_back(static_cast<std::uint32_t>(m.positions.size() / 3));
        m.positions.insert(m.positions.end(), points[k].begin(), points[k].end());
        m.normals.insert(m.normals.end(), n.begin(), n.end());
      }
    }
    return m;
  }();
  return marker;
}

}  // namespace stavemoor::exports::gltf
