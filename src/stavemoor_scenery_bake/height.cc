#include "stavemoor/scenery_bake/height.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "scenery_hash.h"
#include "stavemoor/common/float_convert.h"

namespace stavemoor::scenery_bake::height {
namespace {

constexpr float kCellSize = 24.0f;
constexpr std::uint32_t kLastVertex = 8;
constexpr std::int32_t kLastCell = 7;

float at(const HeightGrid& h, std::uint32_t a, std::uint32_t b) { return h[a * 9 + b]; }

// One axis of the vertex-pair lookup shared by the bilinear height and the
// slope: the position in cells, clamped to [0, 8] (a NaN stays NaN), and the
// lower vertex index. The slope's rule (index 8 beyond the far edge, floor
// otherwise) yields the same index as flooring the clamped position.
struct Axis {
  float cells;
  std::uint32_t lo;  // vertex index below the position, 0-8
  std::uint32_t hi;  // vertex index above it; equals lo only at the far edge
};

Axis axis(float coordinate) {
  float u = coordinate / kCellSize;
  if (0.0f > u) u = 0.0f;
  if (8.0f < u) u = 8.0f;
  const auto index = saturating_cast<std::uint32_t>(::floorf(u));
  return {u, std::min(index, kLastVertex), std::min(index, kLastVertex - 1) + 1};
}

struct Corners {
  float h00, h10, h01, h11;
};

Corners corners(const HeightGrid& h, const Axis& ax, const Axis& ay) {
  return {at(h, ax.lo, ay.lo), at(h, ax.hi, ay.lo), at(h, ax.lo, ay.hi), at(h, ax.hi, ay.hi)};
}

// Cell index floor(coordinate / 24), saturated.
std::int32_t plane_cell(float coordinate) {
  return saturating_cast<std::int32_t>(::floorf(coordinate / kCellSize));
}

struct Point {
  float x, y, z;
};

// Height of the plane through the triangle at (x, y). Products with zero
// components are still computed: they decide signed zeros and NaNs.
float plane_height(const Point& p0, const Point& p1, const Point& p2, float x, float y) {
  const float ux = p1.x - p0.x, uy = p1.y - p0.y, uz = p1.z - p0.z;
  const float vx = p2.x - p0.x, vy = p2.y - p0.y, vz = p2.z - p0.z;
  const float nx = uy * vz - uz * vy;
  const float ny = uz * vx - ux * vz;
  const float nz = ux * vy - uy * vx;
  const float d = (nx * p0.x + ny * p0.y) + nz * p0.z;
  return ((d - nx * x) - ny * y) / nz;
}

}  // namespace

HeightGrid vertex_heights(const std::array<float, kLandHeightCount>& land_heights,
                          const std::array<std::uint8_t, kVertexCount>& height) {
  HeightGrid result{};
  const auto& table = land_heights;
  for (std::size_t i = 0; i < height.size() && i < result.size(); ++i) {
    result[i] = table[std::min<std::size_t>(height[i], table.size() - 1)];
  }
  return result;
}

float bilinear_height_from_grid(const HeightGrid& heights, float x, float y) {
  const Axis ax = axis(x), ay = axis(y);
  const Corners c = corners(heights, ax, ay);
  const float tx = ax.cells - static_cast<float>(ax.lo);
  const float ty = ay.cells - static_cast<float>(ay.lo);
  const float sx = 1.0f - tx, sy = 1.0f - ty;
  const float p00 = (c.h00 * sx) * sy;
  const float p10 = (c.h10 * tx) * sy;
  const float p01 = (c.h01 * sx) * ty;
  const float p11 = (c.h11 * tx) * ty;
  return ((p00 + p10) + p01) + p11;
}

float slope_at(const HeightGrid& heights, float x, float y) {
  const Corners c = corners(heights, axis(x), axis(y));
  const float dy = (((c.h11 - c.h10) + (c.h01 - c.h00)) * 0.5f) / kCellSize;
  const float dx = (((c.h11 - c.h01) + (c.h10 - c.h00)) * 0.5f) / kCellSize;
  return ::atanf(::sqrtf(dx * dx + dy * dy));
}

bool splits_along_main_diagonal(std::uint32_t landblock, std::uint32_t cell_x,
                                std::uint32_t cell_y) {
  const std::uint32_t bx = (landblock >> 8) & 0xFF, by = landblock & 0xFF;
  return (scenery_hash::cell_split_hash(bx * 8 + cell_x, by * 8 + cell_y) & 0x80000000u) != 0;
}

float triangle_plane_height_from_grid(const HeightGrid& heights, std::uint32_t landblock, float x,
                                      float y) {
  return triangle_plane_height_in_cell(heights, landblock, plane_cell(x), plane_cell(y), x, y);
}

float triangle_plane_height_in_cell(const HeightGrid& heights, std::uint32_t landblock,
                                    std::int32_t cell_x, std::int32_t cell_y, float x, float y) {
  const std::int32_t cx = std::clamp(cell_x, 0, kLastCell), cy = std::clamp(cell_y, 0, kLastCell);
  const std::int32_t ix0 = 24 * cx, ix1 = 24 * cx + 24;
  const std::int32_t iy0 = 24 * cy, iy1 = 24 * cy + 24;
  const float x0 = static_cast<float>(ix0), x1 = static_cast<float>(ix1);
  const float y0 = static_cast<float>(iy0), y1 = static_cast<float>(iy1);
  const auto ucx = static_cast<std::uint32_t>(cx), ucy = static_cast<std::uint32_t>(cy);
  const float h00 = at(heights, ucx, ucy), h01 = at(heights, ucx, ucy + 1);
  const float h10 = at(heights, ucx + 1, ucy), h11 = at(heights, ucx + 1, ucy + 1);

  const bool main_diagonal = splits_along_main_diagonal(landblock, ucx, ucy);

  const Point p00{x0, y0, h00}, p01{x0, y1, h01}, p10{x1, y0, h10}, p11{x1, y1, h11};
  // Each triangle as the server orders its vertices; the order fixes the
  // rounding. Indexed rather than branched on: the diagonal and the side of
  // it are as good as random from one object to the next.
  const Point triangles[2][2][3] = {
      {{p00, p01, p10}, {p10, p01, p11}},  // the other diagonal: T1, T2
      {{p00, p11, p10}, {p01, p11, p00}},  // the main diagonal: T1, T2
  };

  // Barycentric test against T1, whose second vertex has x = xc.
  const float xc = static_cast<float>(main_diagonal ? ix1 : ix0);
  const float inv = 1.0f / -576.0f;  // -576: twice the signed area of a cell triangle
  const float s = (y * (xc - x0) + ((static_cast<float>(ix0 * iy1) - xc * y0) - 24.0f * x)) * inv;
  const float t = inv * ((x1 - xc) * y + (24.0f * x + (xc * y0 - static_cast<float>(ix1 * iy1))));
  const bool in_t1 = !(0.0f > s) & !(0.0f > t) & !(t > 1.0f - s);
  const Point* tri = triangles[main_diagonal][in_t1 ? 0 : 1];
  return plane_height(tri[0], tri[1], tri[2], x, y);
}

}  // namespace stavemoor::scenery_bake::height
