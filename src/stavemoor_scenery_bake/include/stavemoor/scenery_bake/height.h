// Terrain height and slope over one landblock's 9x9 vertex grid, in exactly
// the f32 operation order the reference server uses.
#pragma once

#include <array>
#include <cstdint>

#include "stavemoor/common/export.h"
#include "stavemoor/scenery_bake/terrain.h"

namespace stavemoor::scenery_bake::height {

// 81 vertex heights, x-major (index = x * 9 + y).
using HeightGrid = std::array<float, 81>;

// Each vertex's height index looked up in the land height table.
[[nodiscard]] STAVEMOOR_EXPORT HeightGrid
vertex_heights(const std::array<float, kLandHeightCount>& land_heights,
               const std::array<std::uint8_t, kVertexCount>& height);

[[nodiscard]] STAVEMOOR_EXPORT float bilinear_height_from_grid(const HeightGrid& heights, float x,
                                                               float y);

// Only the low 16 bits of `landblock` are used (x index high byte, y index low byte).
[[nodiscard]] STAVEMOOR_EXPORT float triangle_plane_height_from_grid(const HeightGrid& heights,
                                                                     std::uint32_t landblock,
                                                                     float x, float y);

// The same height, given the cell indices floor(x / 24) and floor(y / 24) as
// the caller already has them (the road test computes them); clamped here.
[[nodiscard]] STAVEMOOR_EXPORT float triangle_plane_height_in_cell(const HeightGrid& heights,
                                                                   std::uint32_t landblock,
                                                                   std::int32_t cell_x,
                                                                   std::int32_t cell_y, float x,
                                                                   float y);

// Whether the cell (0-7, 0-7) of the landblock is cut into its two height
// triangles along the diagonal from vertex (x, y) to (x + 1, y + 1); else
// along the one from (x, y + 1) to (x + 1, y). Only the low 16 bits of
// `landblock` are used.
[[nodiscard]] STAVEMOOR_EXPORT bool splits_along_main_diagonal(std::uint32_t landblock,
                                                               std::uint32_t cell_x,
                                                               std::uint32_t cell_y);

// Angle of the cell's mean gradient plane against the horizontal, in radians.
[[nodiscard]] STAVEMOOR_EXPORT float slope_at(const HeightGrid& heights, float x, float y);

}  // namespace stavemoor::scenery_bake::height
