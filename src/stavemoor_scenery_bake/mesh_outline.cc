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
  // One sort by x, then y, then index. Walking the runs of equal x forwards
  // or backwards gives the sweep in either x direction; within a run, only
  // its first vertex of least y (or of greatest y) can beat every vertex
  // before it, and it stays when its y beats all earlier runs'. Equal points
  // keep the first.
  std::vector<std::uint32_t> order(mesh.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    if (mesh[a].x != mesh[b].x) return mesh[a].x < mesh[b].x;
    return mesh[a].y != mesh[b].y ? mesh[a].y < mesh[b].y : a < b;
  });
  struct Run {
    std::uint32_t lowest, highest;  // first vertex of least y, first of greatest y
  };
  std::vector<Run> runs;
  for (std::size_t i = 0; i < order.size();) {
    std::size_t end = i + 1;
    while (end < order.size() && mesh[order[end]].x == mesh[order[i]].x) ++end;
    std::size_t top = end - 1;
    while (top > i && mesh[order[top - 1]].y == mesh[order[end - 1]].y) --top;
    runs.push_back({order[i], order[top]});
    i = end;
  }
  std::vector<bool> keep(mesh.size(), false);
  const auto sweep = [&](auto first, auto last) {
    float best_low = std::numeric_limits<float>::infinity();
    float best_high = -std::numeric_limits<float>::infinity();
    for (auto run = first; run != last; ++run) {
      if (mesh[run->lowest].y < best_low) {
        best_low = mesh[run->lowest].y;
        keep[run->lowest] = true;
      }
      if (mesh[run->highest].y > best_high) {
        best_high = mesh[run->highest].y;
        keep[run->highest] = true;
      }
    }
  };
  sweep(runs.begin(), runs.end());
  sweep(runs.rbegin(), runs.rend());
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
