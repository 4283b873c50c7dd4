#include "stavemoor/scenery_bake/mesh_outline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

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

namespace {

// One vertex into the running rectangle. A NaN compares false and is skipped.
inline void widen(Rect& r, const math::Vector3& v, float ca, float sa, float scale, float px,
                  float py) {
  const float sx = v.x * scale, sy = v.y * scale;
  const float wx = ((ca * sx) - (sa * sy)) + px;
  const float wy = ((sa * sx) + (ca * sy)) + py;
  if (wx < r.min_x) r.min_x = wx;
  if (wy < r.min_y) r.min_y = wy;
  if (r.max_x < wx) r.max_x = wx;
  if (r.max_y < wy) r.max_y = wy;
}

#if defined(__SSE2__)
// The lowest and highest of four lanes, none of them NaN.
float lane_min(__m128 v) {
  alignas(16) float f[4];
  _mm_store_ps(f, v);
  return std::min(std::min(f[0], f[1]), std::min(f[2], f[3]));
}
float lane_max(__m128 v) {
  alignas(16) float f[4];
  _mm_store_ps(f, v);
  return std::max(std::max(f[0], f[1]), std::max(f[2], f[3]));
}
#endif

}  // namespace

// Four vertices at a time in SSE lanes: the same single-precision operations
// in the same order, so every wx and wy is bit-identical to the scalar
// formula. minps(w, m) is exactly "w < m ? w : m", so a NaN is skipped as
// above. Only the sign of a zero extreme may differ from a vertex-by-vertex
// scan, and rectangles are only ever compared, where -0 equals +0.
Rect bounding_rect(std::span<const math::Vector3> mesh, float angle, float scale, float px,
                   float py) {
  float sa = 0, ca = 0;
  ::sincosf(angle, &sa, &ca);
  constexpr float kInf = std::numeric_limits<float>::infinity();
  Rect r{kInf, kInf, -kInf, -kInf};
  std::size_t i = 0;
#if defined(__SSE2__)
  static_assert(sizeof(math::Vector3) == 3 * sizeof(float));
  if (mesh.size() >= 4) {
    const __m128 vca = _mm_set1_ps(ca), vsa = _mm_set1_ps(sa), vscale = _mm_set1_ps(scale);
    const __m128 vpx = _mm_set1_ps(px), vpy = _mm_set1_ps(py);
    __m128 min_x = _mm_set1_ps(kInf), min_y = min_x;
    __m128 max_x = _mm_set1_ps(-kInf), max_y = max_x;
    const float* f = &mesh[0].x;
    for (; i + 4 <= mesh.size(); i += 4, f += 12) {
      const __m128 a = _mm_loadu_ps(f);                                  // x0 y0 z0 x1
      const __m128 b = _mm_loadu_ps(f + 4);                              // y1 z1 x2 y2
      const __m128 c = _mm_loadu_ps(f + 8);                              // z2 x3 y3 z3
      const __m128 x01 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 0, 3, 0));  // x0 x1 y1 y2
      const __m128 x23 = _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 1, 2, 1));  // z1 x2 x3 y3
      const __m128 x = _mm_shuffle_ps(x01, x23, _MM_SHUFFLE(2, 1, 1, 0));
      const __m128 y01 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 1, 1));  // y0 y0 y1 y1
      const __m128 y23 = _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 2, 3, 3));  // y2 y2 y3 y3
      const __m128 y = _mm_shuffle_ps(y01, y23, _MM_SHUFFLE(2, 0, 2, 0));
      const __m128 sx = _mm_mul_ps(x, vscale), sy = _mm_mul_ps(y, vscale);
      const __m128 wx = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(vca, sx), _mm_mul_ps(vsa, sy)), vpx);
      const __m128 wy = _mm_add_ps(_mm_add_ps(_mm_mul_ps(vsa, sx), _mm_mul_ps(vca, sy)), vpy);
      min_x = _mm_min_ps(wx, min_x);
      min_y = _mm_min_ps(wy, min_y);
      max_x = _mm_max_ps(wx, max_x);
      max_y = _mm_max_ps(wy, max_y);
    }
    r = {lane_min(min_x), lane_min(min_y), lane_max(max_x), lane_max(max_y)};
  }
#endif
  for (; i < mesh.size(); ++i) widen(r, mesh[i], ca, sa, scale, px, py);
  return r;
}

}  // namespace stavemoor::scenery_bake
