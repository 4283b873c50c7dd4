// Terrain height and slope over one landblock's 9x9 vertex grid, in exactly
// the f32 operation order the reference server uses.
#pragma once

#include <array>
#include <cstdint>

#include "stavemoor/dat/file_type/region.h"
#include "stavemoor/dat/landblock.h"

namespace stavemoor::scenery_bake::height {

// 81 vertex heights, x-major (index = x * 9 + y).
using HeightGrid = std::array<float, 81>;

HeightGrid vertex_heights(const dat::file_type::Region& region,
                          const dat::landblock::CellLandblock& cell);

float bilinear_height_from_grid(const HeightGrid& heights, float x, float y);

// Only the low 16 bits of `landblock` are used (x index high byte, y index low byte).
float triangle_plane_height_from_grid(const HeightGrid& heights, std::uint32_t landblock,
                                      float x, float y);

// The same height, given the cell indices floor(x / 24) and floor(y / 24) as
// the caller already has them (the road test computes them); clamped here.
float triangle_plane_height_in_cell(const HeightGrid& heights, std::uint32_t landblock,
                                    std::int32_t cell_x, std::int32_t cell_y, float x, float y);

// Angle of the cell's mean gradient plane against the horizontal, in radians.
float slope_at(const HeightGrid& heights, float x, float y);

}  // namespace stavemoor::scenery_bake::height
