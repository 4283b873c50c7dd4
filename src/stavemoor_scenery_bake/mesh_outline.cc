#include "stavemoor_scenery_bake/mesh_outline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

namespace stavemoor::scenery_bake {

std::optional<std::vector<math::Vector3>> mesh_outline(std::span<const math::Vector3> mesh) {
  for (const math::Vector3& v : mesh) {
    if (!(std::fabs(v.x) <= kOutlineCoordinateLimit && std::fabs(v.y) <= kOutlineCoordinateLimit))
      return std::nullopt;
  }
  std::vector<bool> keep(mesh.size(), false);
  std::vector<std::uint32_t> order(mesh.size());
  for (const float dx : {1.0f, -1.0f}) {
    for (const float dy : {1.0f, -1.0f}) {
      // Sweep by x then y (directed): a vertex stays when its y beats every
      // vertex before it; equal points keep the first.
      std::iota(order.begin(), order.end(), 0u);
      std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const float ax = dx * mesh[a].x, bx = dx * mesh[b].x;
        if (ax != bx) return ax < bx;
        const float ay = dy * mesh[a].y, by = dy * mesh[b].y;
        return ay != by ? ay < by : a < b;
      });
      float best_y = std::numeric_limits<float>::infinity();
      for (const std::uint32_t i : order) {
        const float y = dy * mesh[i].y;
        if (y < best_y) {
          best_y = y;
          keep[i] = true;
        }
      }
    }
  }
  std::vector<math::Vector3> outline;
  for (std::size_t i = 0; i < mesh.size(); ++i)
    if (keep[i]) outline.push_back(mesh[i]);
  return outline;
}

bool outline_applies(float scale, float px, float py) {
  return std::fabs(scale) <= kOutlineScaleLimit && std::fabs(px) <= kOutlinePositionLimit &&
         std::fabs(py) <= kOutlinePositionLimit;
}

Rect bounding_rect(std::span<const math::Vector3> mesh, float angle, float scale, float px,
                   float py) {
  float sa = 0, ca = 0;
  ::sincosf(angle, &sa, &ca);
  constexpr float kInf = std::numeric_limits<float>::infinity();
  Rect r{kInf, kInf, -kInf, -kInf};
  for (const math::Vector3& v : mesh) {
    const float sx = v.x * scale, sy = v.y * scale;
    const float wx = ((ca * sx) - (sa * sy)) + px;
    const float wy = ((sa * sx) + (ca * sy)) + py;
    if (wx < r.min_x) r.min_x = wx;
    if (wy < r.min_y) r.min_y = wy;
    if (r.max_x < wx) r.max_x = wx;
    if (r.max_y < wy) r.max_y = wy;
  }
  return r;
}

}  // namespace stavemoor::scenery_bake
