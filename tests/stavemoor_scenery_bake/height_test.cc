/*
 * Pins the height and slope samplers to exact float values on small hand-built vertex grids. The
 * cell split hash is checked first, because the triangle-plane sampler depends on which way a cell
 * is cut; the bilinear and slope samplers take no landblock id. Later tests cover cell borders,
 * points outside the landblock and the lookup that turns height bytes into a grid.
 */
#include "stavemoor/scenery_bake/height.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "scenery_hash.h"

namespace stavemoor::scenery_bake::height {
namespace {

constexpr std::uint32_t kLandblock = 0x7D64;  // bx = 125, by = 100

// Comparing bit patterns leaves no rounding tolerance and tells +0 from -0, which compare equal as
// floats.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Printed values are the shortest decimals that read back as the same f32.
float f32(const char* text) { return std::strtof(text, nullptr); }

HeightGrid grid_with(std::initializer_list<std::pair<int, float>> vertices) {
  HeightGrid g{};
  for (const auto& [index, h] : vertices) g[static_cast<std::size_t>(index)] = h;
  return g;
}

// a counts along x and b along y in steps of 24 units, so the far corner (8, 8) is index 80.
int vertex(int a, int b) { return a * 9 + b; }

TEST(CellSplitTest, MatchesReferenceTableForLandblock7D64) {
  const char* rows[8] = {"01001011", "10101010", "10101010", "01001010",
                         "01010010", "10010010", "10110010", "00100110"};
  for (std::uint32_t cx = 0; cx < 8; ++cx) {
    std::string got;
    for (std::uint32_t cy = 0; cy < 8; ++cy) {
      // The hash takes cell coordinates that run on across landblocks: cell (0, 1) is hashed as
      // (1000, 801).
      const std::uint32_t s = scenery_hash::cell_split_hash(125 * 8 + cx, 100 * 8 + cy);
      got += (s >> 31) != 0 ? '1' : '0';
    }
    EXPECT_EQ(got, rows[cx]) << "cx = " << cx;
  }
}

// Cell (0,0) of 0x7D64 has its split bit clear, cell (0,1) has it set; the
// same corner heights are placed in each.
TEST(HeightSamplerTest, MatchesReferenceValues) {
  const HeightGrid clear_cell = grid_with(
      {{vertex(0, 0), 10}, {vertex(1, 0), 12.5f}, {vertex(0, 1), 14}, {vertex(1, 1), 20}});
  const HeightGrid set_cell = grid_with(
      {{vertex(0, 1), 10}, {vertex(1, 1), 12.5f}, {vertex(0, 2), 14}, {vertex(1, 2), 20}});
  struct Case {
    const HeightGrid* grid;
    float x, y;
    const char* plane;
    const char* bilinear;
    const char* slope;  // nullptr: not given
  };
  // At (10.5, 7.25) the clear cell's triangle has corners 10, 12.5 and 14: 10 + 2.5 * 0.4375 + 4 *
  // 0.302083 = 12.302083. The set cell is cut along the other diagonal, so the same offset falls
  // on 10, 12.5 and 20: 10 + 2.5 * 0.4375 + 7.5 * 0.302083 = 13.359375. Bilinear ignores the cut.
  const Case cases[] = {
      {&clear_cell, 10.5f, 7.25f, "12.302083", "12.764648", "0.28955108"},
      {&clear_cell, 20, 20, "17.75", "17.847221", "0.28955108"},
      {&clear_cell, 3, 2, "10.645833", "10.682292", "0.28955108"},
      {&set_cell, 10.5f, 31.25f, "13.359375", "12.764648", nullptr},
      {&set_cell, 20, 44, "18.333334", "17.847221", nullptr},
      {&set_cell, 3, 26, "10.9375", "10.682292", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
    EXPECT_EQ(bits(triangle_plane_height_from_grid(*c.grid, kLandblock, c.x, c.y)),
              bits(f32(c.plane)));
    EXPECT_EQ(bits(bilinear_height_from_grid(*c.grid, c.x, c.y)), bits(f32(c.bilinear)));
    if (c.slope != nullptr) {
      // Both triangles share one slope, an angle in radians: opposite edges rise 4.25 along x and
      // 5.75 along y on average, and atan(sqrt(4.25^2 + 5.75^2) / 24) is about 0.28955.
      EXPECT_EQ(bits(slope_at(*c.grid, c.x, c.y)), bits(f32(c.slope)));
    }
  }
}

TEST(HeightSamplerTest, TrianglePlaneUsesOnlyLowSixteenBitsOfLandblock) {
  const HeightGrid g = grid_with(
      {{vertex(0, 1), 10}, {vertex(1, 1), 12.5f}, {vertex(0, 2), 14}, {vertex(1, 2), 20}});
  // The point lies off the diagonal, where the two cuts differ: 13.359375 with the bit set,
  // 12.302083 with it clear.
  const float expected = triangle_plane_height_from_grid(g, kLandblock, 10.5f, 31.25f);
  EXPECT_EQ(bits(triangle_plane_height_from_grid(g, 0xABCD0000 | kLandblock, 10.5f, 31.25f)),
            bits(expected));
  // A landblock whose cell (0,1) is cut the other way gives a different height.
  EXPECT_NE(bits(triangle_plane_height_from_grid(g, kLandblock << 16, 10.5f, 31.25f)),
            bits(expected));
}

TEST(HeightSamplerTest, CellBorderBelongsToHigherCellForSlope) {
  // Cell (0, 0) flat, cell (1, 0) rising along x: the slope jumps at x = 24.
  const HeightGrid g = grid_with({{vertex(2, 0), 24}, {vertex(2, 1), 24}});
  const float below = std::nextafter(24.0f, 0.0f);
  EXPECT_EQ(bits(slope_at(g, below, 5)), 0u);
  EXPECT_NE(bits(slope_at(g, 24, 5)), 0u);
  // The slope is constant within a cell, so the border value must equal one from inside cell (1,
  // 0).
  EXPECT_EQ(bits(slope_at(g, 24, 5)), bits(slope_at(g, 30, 5)));
}

TEST(HeightSamplerTest, OutsideLandblockClampsBilinearAndSlopeButExtendsPlane) {
  // Cells (0,0) and (7,0) are ramps z = x and z = x - 168; everything else is 0 at x = 0.
  const HeightGrid g =
      grid_with({{vertex(1, 0), 24}, {vertex(1, 1), 24}, {vertex(8, 0), 24}, {vertex(8, 1), 24}});
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float x, same_as_x;
  };
  for (const Case c : {Case{-5, 0}, Case{-inf, 0}, Case{200, 192}, Case{inf, 192}}) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(bits(bilinear_height_from_grid(g, c.x, 12)),
              bits(bilinear_height_from_grid(g, c.same_as_x, 12)));
    EXPECT_EQ(bits(slope_at(g, c.x, 12)), bits(slope_at(g, c.same_as_x, 12)));
  }
  EXPECT_EQ(bits(bilinear_height_from_grid(g, 192, 12)), bits(24.0f));
  EXPECT_EQ(bits(triangle_plane_height_from_grid(g, kLandblock, 192, 12)), bits(24.0f));
  // The plane of the edge cell carries on past the border: 200 - 168 = 32, where the clamped
  // samplers stay at 24.
  EXPECT_EQ(bits(triangle_plane_height_from_grid(g, kLandblock, 200, 12)), bits(32.0f));
  EXPECT_EQ(bits(triangle_plane_height_from_grid(g, kLandblock, -5, 12)), bits(-5.0f));
}

TEST(HeightSamplerTest, FlatGridHasZeroSlopeEverywhere) {
  HeightGrid g;
  g.fill(37.3f);
  for (float x : {0.0f, 5.5f, 24.0f, 100.25f, 191.9f, 192.0f, -3.0f, 250.0f}) {
    for (float y : {0.0f, 13.0f, 96.0f, 192.0f}) {
      SCOPED_TRACE(testing::Message() << "(" << x << ", " << y << ")");
      // Equal heights subtract to exactly +0, so even 37.3, which a float can't hold exactly,
      // leaves no residue.
      EXPECT_EQ(bits(slope_at(g, x, y)), 0u);
    }
  }
}

TEST(VertexHeightsTest, LooksUpEachHeightByteInTheRegionTable) {
  SceneTables region;
  for (std::size_t i = 0; i < region.land_heights.size(); ++i) {
    region.land_heights[i] = static_cast<float>(i) * 2.5f;
  }
  LandblockTerrain cell;
  cell.height[vertex(0, 1)] = 1;
  // A byte above 127 shows that heights are read as unsigned: 200 * 2.5 = 500.
  cell.height[vertex(1, 0)] = 200;
  cell.height[80] = 255;
  const HeightGrid g = vertex_heights(region.land_heights, cell.height);
  EXPECT_EQ(g[vertex(0, 0)], 0.0f);
  EXPECT_EQ(g[vertex(0, 1)], 2.5f);
  EXPECT_EQ(g[vertex(1, 0)], 500.0f);
  EXPECT_EQ(g[80], 637.5f);
}

}  // namespace
}  // namespace stavemoor::scenery_bake::height
