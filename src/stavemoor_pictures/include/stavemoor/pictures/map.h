// `stavemoor map`: a rectangle of landblocks, or the whole world, as one
// picture of `px` pixels a landblock: shaded terrain, placement density,
// buildings and a scale bar.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "stavemoor/baker/baker.h"
#include "stavemoor/common/error.h"
#include "stavemoor/pictures/ground.h"
#include "stavemoor/pictures/map_layout.h"
#include "stavemoor/raster/canvas.h"
#include "stavemoor/scenery_bake/bake_mode.h"

namespace stavemoor::pictures {

inline constexpr std::string_view kWholeWorld = "0x0000..0xFEFE";
inline constexpr int kMaxMapPx = 192;

struct MapOptions {
  std::vector<std::uint16_t> landblocks;  // not empty
  std::string title;                      // shown in the footer
  scenery_bake::BakeMode mode = scenery_bake::BakeMode::kAceCompat;
  // Placements from this bake directory's files instead of the engine.
  std::optional<std::string> bake_dir;
  int px = 8;  // pixels a landblock, 1 to kMaxMapPx
};

struct MapCounts {
  std::uint64_t drawn = 0;            // landblocks with a terrain record
  std::uint64_t without_terrain = 0;  // left blank
  std::uint64_t placements = 0;
  std::uint64_t buildings = 0;
};

struct Map {
  raster::Canvas canvas;
  MapCounts counts;
};

// Called after each landblock with the number done and the total.
using MapProgress = std::function<void(std::size_t done, std::size_t total)>;

[[nodiscard]] Result<Map> draw_map(baker::Baker& baker, const MapOptions& options,
                                   const MapProgress& progress = {});

// One landblock as the map draws it: shaded ground, placement density,
// buildings. Pixels outside the canvas are skipped, so a frame may reach past it.
void draw_map_landblock(raster::Canvas& canvas, const LandblockFrame& frame,
                        const scenery_bake::SceneTables& tables,
                        const baker::LandblockInputs& inputs,
                        std::span<const scenery_bake::Placement> placements,
                        scenery_bake::BakeMode mode, const TerrainColours& colours);

// Darkens each pixel by how many placements stand on it.
void tint_density(raster::Canvas& canvas, const LandblockFrame& frame,
                  std::span<const scenery_bake::Placement> placements);

// The landblocks with a terrain record in the cell archive, ascending: what
// a map draws when not told which.
[[nodiscard]] std::vector<std::uint16_t> landblocks_with_terrain(const baker::Baker& baker);

// Pixels a landblock when not told: 8, or more for a few landblocks, up to
// a picture about 1024 pixels wide.
[[nodiscard]] int default_map_px(const MapLayout& bounds);

// The tint of a pixel's placement density: how much of the density colour
// covers the ground for `count` placements on `pixel_area` square metres.
[[nodiscard]] double density_alpha(std::uint32_t count, double pixel_area);

}  // namespace stavemoor::pictures
