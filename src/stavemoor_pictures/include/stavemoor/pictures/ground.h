// The ground of a landblock in a picture: terrain types coloured and shaded
// from the vertex heights through the bake mode's own height function, the
// cells the placement treats as road, and the buildings' footprints. Shared
// by the one-landblock preview and the world map.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "stavemoor/dat/file_type/region.h"
#include "stavemoor/pictures/palette.h"  // and the raster names the pictures use
#include "stavemoor/raster/canvas.h"
#include "stavemoor/scenery_bake/bake_mode.h"
#include "stavemoor/scenery_bake/height.h"
#include "stavemoor/scenery_bake/placement.h"
#include "stavemoor/scenery_bake/terrain.h"

namespace stavemoor::pictures {

inline constexpr double kLandblockMetres = scenery_bake::kLandblockSide;
// 8 cells of 24 metres a side, their corners the 9 x 9 vertices.
inline constexpr double kCellMetres = kLandblockMetres / (scenery_bake::kVerticesPerSide - 1);

// Where a landblock lies on a canvas: the pixel of its north-west corner and
// its side in pixels. North (growing y) is up.
struct LandblockFrame {
  int x0 = 0, y0 = 0;
  int side = 0;
  [[nodiscard]] double scale() const { return side / kLandblockMetres; }
  [[nodiscard]] Point to_pixel(double x, double y) const {
    return {x0 + x * scale(), y0 + (kLandblockMetres - y) * scale()};
  }
};

// The colour of each of the 32 terrain types, from the Region's type names.
using TerrainColours = std::array<Rgb, 32>;
[[nodiscard]] TerrainColours terrain_colours(std::span<const std::string> names);
// The Region's terrain type names, in type order.
[[nodiscard]] std::vector<std::string> terrain_type_names(const dat::file_type::Region& region);

// The terrain height at (x, y) as the mode computes it for placements.
[[nodiscard]] float mode_height(const scenery_bake::height::HeightGrid& heights,
                                std::uint16_t landblock, scenery_bake::BakeMode mode, float x,
                                float y);

// The brightness factor of ground rising by these amounts per metre east and
// north, lit from the north-west; exactly 1 on flat ground.
[[nodiscard]] double hillshade(double rise_east, double rise_north);

// The type of the vertex nearest to (x, y), and whether the placement's road
// test rejects a candidate at (x, y) (x, y within the landblock).
[[nodiscard]] std::uint32_t terrain_type_at(const scenery_bake::LandblockTerrain& terrain, double x,
                                            double y);
[[nodiscard]] bool is_road_at(const scenery_bake::LandblockTerrain& terrain, double x, double y);

struct GroundStyle {
  double relief = 1;  // vertical exaggeration of the shading
  // Road cells as the placement reads them: words at cx * 8 + cy, which from
  // far away look like scattered dashes rather than roads.
  bool road_cells = true;
};

// Pictures of many landblocks: gentle slopes read better from far away.
inline constexpr GroundStyle kMapGround{.relief = 3, .road_cells = false};

// Terrain and (when asked) road cells, every pixel of the frame.
void draw_ground(Canvas& canvas, const LandblockFrame& frame,
                 const scenery_bake::LandblockTerrain& terrain,
                 const scenery_bake::height::HeightGrid& heights, std::uint16_t landblock,
                 scenery_bake::BakeMode mode, const TerrainColours& colours,
                 GroundStyle style = {});

// The same with the landblock's heights taken from the Region's table.
void draw_ground(Canvas& canvas, const LandblockFrame& frame,
                 const scenery_bake::SceneTables& tables,
                 const scenery_bake::LandblockTerrain& terrain, std::uint16_t landblock,
                 scenery_bake::BakeMode mode, const TerrainColours& colours, GroundStyle style);

// Building footprints, filled, edged when they are large enough to show one.
// A footprint smaller than a pixel still marks the pixel of its centre.
void draw_footprints(Canvas& canvas, const LandblockFrame& frame,
                     std::span<const scenery_bake::Rect> footprints);

}  // namespace stavemoor::pictures
