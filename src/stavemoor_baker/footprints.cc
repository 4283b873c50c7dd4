/*
 * Looks up each building's mesh and reduces its vertices, once turned and shifted, to their x and
 * y extremes.
 */
#include "footprints.h"

#include <cmath>
#include <limits>

namespace stavemoor::baker {

scenery_bake::Rect footprint_rect(std::span<const math::Vector3> mesh,
                                  const dat::landblock::Frame& frame) {
  const math::Quaternion& q = frame.orientation;
  // The ratio of z to w gives half the yaw: z 0.382683 and w 0.923880 give 22.5 degrees, doubled
  // to 45.
  const float yaw = 2.0f * atan2f(q.z, q.w);
  float s = 0, c = 0;
  sincosf(yaw, &s, &c);
  const float ox = frame.origin.x;
  const float oy = frame.origin.y;

  constexpr float kInf = std::numeric_limits<float>::infinity();
  // Inverted bounds let the first finite vertex set all four; an empty mesh returns them
  // unchanged.
  scenery_bake::Rect r{kInf, kInf, -kInf, -kInf};
  for (const math::Vector3& v : mesh) {
    const float rx = (v.x * c - v.y * s) + ox;
    const float ry = (v.y * c + v.x * s) + oy;
    if (rx < r.min_x) r.min_x = rx;
    if (ry < r.min_y) r.min_y = ry;
    if (rx > r.max_x) r.max_x = rx;
    if (ry > r.max_y) r.max_y = ry;
  }
  return r;
}

std::vector<scenery_bake::Rect> building_footprints(
    std::span<const dat::landblock::BuildInfo> buildings, MeshCache& meshes,
    const dat::DatDatabase& portal) {
  std::vector<scenery_bake::Rect> rects;
  for (const dat::landblock::BuildInfo& building : buildings) {
    const auto mesh = meshes.lookup(portal, building.model_id);
    // Meshless buildings are skipped, so a rectangle's index can differ from its building's.
    if (mesh) rects.push_back(footprint_rect(*mesh, building.frame));
  }
  return rects;
}

}  // namespace stavemoor::baker
