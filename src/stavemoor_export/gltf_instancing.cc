/*
 * Groups a landblock's placements by object, stores each group's transforms as three parallel
 * arrays, and returns one node per drawn part that refers to those arrays. Models come from the
 * shared ModelTable, which also owns the meshes of parts without a frame. Parts with a frame get
 * meshes of their own here, cached across calls. Accessors and meshes enter the asset during the
 * call, while the nodes are left for the caller to attach.
 */
#include "gltf_instancing.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "gltf_frame.h"

namespace stavemoor::exports::gltf {
namespace {

// q v q* for a unit quaternion (x, y, z, w), as t = 2 (q.xyz x v), v + w t + q.xyz x t.
Vec3 rotate(const Quat& q, const Vec3& v) {
  // A quarter turn about z, (0, 0, 0.7071, 0.7071), takes (1, 0, 0) to (0, 1, 0): t is (0, 1.4142,
  // 0), w t adds (0, 1, 0), and the last cross product adds (-1, 0, 0).
  const auto cross = [](const Vec3& a, const Vec3& b) {
    return Vec3{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  };
  const Vec3 u{q[0], q[1], q[2]};
  Vec3 t = cross(u, v);
  for (float& c : t) c *= 2.0f;
  const Vec3 ut = cross(u, t);
  return {v[0] + q[3] * t[0] + ut[0], v[1] + q[3] * t[1] + ut[1], v[2] + q[3] * t[2] + ut[2]};
}

// One byte per channel, so distinct colours give distinct keys: (230, 0, 230) becomes 0xE600E6.
std::uint32_t packed(pictures::Rgb c) {
  return std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
}

}  // namespace

// Works on a copy because the source mesh is shared through the model table. A missing rotation or
// translation counts as identity, and the frame's scale is not applied. Normals must match
// positions in number; they are turned but not moved.
TriangleMesh framed(const TriangleMesh& mesh, const Trs& frame) {
  TriangleMesh out = mesh;
  const Quat q = frame.rotation.value_or(Quat{0, 0, 0, 1});
  const Vec3 t = frame.translation.value_or(Vec3{0, 0, 0});
  for (std::size_t i = 0; i + 2 < out.positions.size(); i += 3) {
    const Vec3 p = rotate(q, {out.positions[i], out.positions[i + 1], out.positions[i + 2]});
    const Vec3 n = rotate(q, {out.normals[i], out.normals[i + 1], out.normals[i + 2]});
    for (std::size_t c = 0; c < 3; ++c) {
      out.positions[i + c] = p[c] + t[c];
      out.normals[i + c] = n[c];
    }
  }
  // A rotated unit normal may drift off unit length by a rounding or two.
  for (std::size_t i = 0; i + 2 < out.normals.size(); i += 3) {
    const float length =
        std::sqrt(out.normals[i] * out.normals[i] + out.normals[i + 1] * out.normals[i + 1] +
                  out.normals[i + 2] * out.normals[i + 2]);
    // A zero normal stays zero, since dividing by its length would give NaN.
    if (length > 0.0f)
      for (std::size_t c = 0; c < 3; ++c) out.normals[i + c] /= length;
  }
  return out;
}

std::size_t InstancedPlacements::part_mesh(std::uint32_t obj_id, std::size_t part_index,
                                           const ModelPart& part, pictures::Rgb colour) {
  // Without a frame the vertices are the record's own, so the mesh can be shared with any object
  // that uses the same GfxObj.
  if (!part.frame) return models_.mesh(part, colour);
  // The baked vertices depend on this object's part, hence the object and part index in the key.
  // The colour belongs there too, because a mesh carries its material.
  const auto key = std::tuple{obj_id, part_index, packed(colour)};
  if (const auto found = framed_meshes_.find(key); found != framed_meshes_.end())
    return found->second;
  const std::size_t mesh =
      models_.add_mesh(models_.add_geometry(framed(*part.triangles, *part.frame)),
                       models_.material(part.colour.value_or(colour)),
                       fmt::format("0x{:08X} part {}", obj_id, part_index));
  framed_meshes_.emplace(key, mesh);
  return mesh;
}

Result<std::vector<nlohmann::json>> InstancedPlacements::placements(
    std::uint16_t landblock, std::span<const scenery_bake::Placement> placements,
    const std::string& set_name) {
  // Objects in order of their first placement, each with its placements' lines.
  std::vector<std::uint32_t> objects;
  std::map<std::uint32_t, std::vector<std::size_t>> lines;
  // The map sorts by id, so the separate list keeps first-use order. Objects A, B, A give the
  // order A, B with lines {0, 2} and {1}.
  for (std::size_t n = 0; n < placements.size(); ++n) {
    auto& list = lines[placements[n].obj_id];
    if (list.empty()) objects.push_back(placements[n].obj_id);
    list.push_back(n);
  }
  std::vector<nlohmann::json> nodes;
  // Declared only when there are instances, so a landblock without placements does not make the
  // file require the extension.
  if (!objects.empty()) glb_.use_extension(kInstancingExtension, true);
  for (const std::uint32_t obj_id : objects) {
    const pictures::Rgb colour = pictures::palette::object(obj_id);
    auto model = models_.model(obj_id);
    if (!model)
      return std::unexpected(
          std::move(model).error().context(fmt::format("placement {}", lines[obj_id].front())));
    const std::vector<std::size_t>& mine = lines[obj_id];
    std::vector<float> translations, rotations, scales;
    translations.reserve(3 * mine.size());
    rotations.reserve(4 * mine.size());
    scales.reserve(3 * mine.size());
    // Element k of all three arrays describes placement mine[k], so they must be filled together.
    for (const std::size_t n : mine) {
      const scenery_bake::Placement& p = placements[n];
      const Vec3 t = to_gltf(p.x, p.y, p.z);
      const Quat r = to_gltf_rotation(p.qw, p.qx, p.qy, p.qz);
      translations.insert(translations.end(), t.begin(), t.end());
      rotations.insert(rotations.end(), r.begin(), r.end());
      // The scale is uniform, so the change of axes does not affect it.
      scales.insert(scales.end(), {p.scale, p.scale, p.scale});
    }
    // The accessors are added once per object and shared by all its part nodes. Target 0 is passed
    // because these are instance attributes, not vertex data.
    const nlohmann::json attributes = {
        {"TRANSLATION", glb_.add_floats(translations, 3, "VEC3", false, 0)},
        {"ROTATION", glb_.add_floats(rotations, 4, "VEC4", false, 0)},
        {"SCALE", glb_.add_floats(scales, 3, "VEC3", false, 0)}};
    // The list under "placements" leads from an instance's index back to its placement's index in
    // the landblock.
    nlohmann::json extras = {{"landblock", fmt::format("0x{:04X}", landblock)},
                             {"obj_id", fmt::format("0x{:08X}", obj_id)},
                             {"placements", mine}};
    if (!set_name.empty()) extras["set"] = set_name;
    if ((*model)->damaged) extras["damaged"] = true;
    for (std::size_t i = 0; i < (*model)->parts.size(); ++i) {
      const ModelPart& part = (*model)->parts[i];
      // A part with nothing to draw gets no node, but i still counts it, so part numbers agree
      // with the model.
      if (!part.triangles) continue;
      nodes.push_back({{"name", fmt::format("0x{:08X} x{}", obj_id, mine.size())},
                       {"mesh", part_mesh(obj_id, i, part, colour)},
                       {"extensions", {{kInstancingExtension, {{"attributes", attributes}}}}},
                       {"extras", extras}});
    }
  }
  return nodes;
}

}  // namespace stavemoor::exports::gltf
