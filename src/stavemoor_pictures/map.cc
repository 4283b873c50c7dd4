/*
 * Draws landblocks one after another into a single canvas and counts what went in. draw_map starts
 * from a blank layout, loads each landblock, takes its placements from the bake directory or the
 * engine, and hands both to draw_map_landblock. That paints ground, density and buildings in the
 * landblock's own frame, so the landblocks can come in any order. The first load, read or
 * placement error ends the whole map, with the landblock named in it.
 */
#include "stavemoor/pictures/map.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "stavemoor/bake_dir/bake_dir.h"
#include "stavemoor/dat/landblock.h"
#include "stavemoor/pictures/ground.h"
#include "stavemoor/pictures/map_layout.h"
#include "stavemoor/pictures/palette.h"

namespace stavemoor::pictures {

using namespace raster;
using namespace bake_dir;

void tint_density(Canvas& canvas, const LandblockFrame& frame,
                  std::span<const scenery_bake::Placement> placements) {
  const auto n = static_cast<std::size_t>(frame.side);
  std::vector<std::uint32_t> counts(n * n, 0);
  for (const scenery_bake::Placement& p : placements) {
    const Point at = frame.to_pixel(p.x, p.y);
    if (!std::isfinite(at.x) || !std::isfinite(at.y)) continue;
    // Positions on or past the border count in the nearest edge pixel: at 8 pixels a landblock, x
    // = 192 falls in column 8 and is moved to 7. The frame's side must be at least 1 for this
    // range to exist.
    const double c = std::clamp(std::floor(at.x - frame.x0), 0.0, n - 1.0);
    const double r = std::clamp(std::floor(at.y - frame.y0), 0.0, n - 1.0);
    ++counts[static_cast<std::size_t>(r) * n + static_cast<std::size_t>(c)];
  }
  const double metres = kLandblockMetres / frame.side;
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t c = 0; c < n; ++c) {
      const std::uint32_t count = counts[r * n + c];
      if (count == 0) continue;
      const int x = frame.x0 + static_cast<int>(c), y = frame.y0 + static_cast<int>(r);
      // Counting covered the whole frame, so a landblock cut by the canvas edge gets the same tint
      // on its visible pixels as an uncut one.
      if (x < 0 || y < 0 || x >= canvas.width() || y >= canvas.height()) continue;
      canvas.set(x, y,
                 blend(canvas.at(x, y), palette::kDensity, density_alpha(count, metres * metres)));
    }
}

void draw_map_landblock(Canvas& canvas, const LandblockFrame& frame,
                        const scenery_bake::SceneTables& tables,
                        const baker::LandblockInputs& inputs,
                        std::span<const scenery_bake::Placement> placements,
                        scenery_bake::BakeMode mode, const TerrainColours& colours) {
  // The order matters: the tint blends with ground already painted, and the footprints go last so
  // that density doesn't darken them.
  draw_ground(canvas, frame, tables, inputs.terrain, inputs.landblock, mode, colours, kMapGround);
  tint_density(canvas, frame, placements);
  draw_footprints(canvas, frame, inputs.footprints);
}

std::vector<std::uint16_t> landblocks_with_terrain(const baker::Baker& baker) {
  std::vector<std::uint16_t> out;
  // The counter is wider than 16 bits because a 16-bit one would wrap after 0xFFFF and never end
  // the loop.
  for (std::uint32_t lb = 0; lb <= 0xFFFF; ++lb)
    if (baker.cell().directory().contains(
            dat::landblock::cell_landblock_id(static_cast<std::uint16_t>(lb))))
      out.push_back(static_cast<std::uint16_t>(lb));
  return out;
}

int default_map_px(const MapLayout& bounds) {
  // The longer side decides: 10 landblocks give 102 pixels each, 3 would give 341 and are held to
  // 192, and 255 would give 4 and are raised to 8.
  return std::clamp(1024 / std::max(bounds.columns(), bounds.rows()), 8, kMaxMapPx);
}

// At 8 pixels a landblock a pixel covers 576 square metres: one placement gives about 0.09, and
// ten reach the 0.85 cap, which lets some ground show through.
double density_alpha(std::uint32_t count, double pixel_area) {
  // Full tint from about one placement per 60 square metres.
  return std::min(0.85, count * 60.0 / pixel_area * 0.85);
}

Result<Map> draw_map(baker::Baker& baker, const MapOptions& options, const MapProgress& progress) {
  const MapLayout layout = map_layout(options.landblocks, options.px);
  Map map{.canvas = blank_map(layout), .counts = {}};
  const TerrainColours colours = terrain_colours(terrain_type_names(baker.region()));
  std::optional<BakeDir> bake;
  if (options.bake_dir) {
    STAVEMOOR_ASSIGN_OR_RETURN(BakeDir opened, BakeDir::open(*options.bake_dir));
    bake.emplace(std::move(opened));
  }
  std::vector<bool> seen(0x10000, false);
  std::size_t done = 0;
  for (const std::uint16_t lb : options.landblocks) {
    // Reporting at the top of the loop covers the landblocks skipped by `continue` too. Three
    // landblocks report 0, 1 and 2 here, then 3 after the loop.
    if (progress) progress(done, options.landblocks.size());
    ++done;
    // A landblock listed twice is drawn and counted once, though it still advances the progress.
    if (seen[lb]) continue;
    seen[lb] = true;
    const auto where = [lb] { return fmt::format("map landblock 0x{:04X}", lb); };
    auto inputs = baker.load_landblock(lb);
    if (!inputs) return std::unexpected(std::move(inputs).error().context(where()));
    // Loading succeeded but found no terrain record: the landblock keeps the fill blank_map gave
    // it.
    if (!*inputs) {
      ++map.counts.without_terrain;
      continue;
    }
    std::vector<scenery_bake::Placement> placements;
    if (bake) {
      auto from_file = bake->read_placements(lb);
      if (!from_file) return std::unexpected(std::move(from_file).error().context(where()));
      // A landblock with no file in the bake is no error: it is drawn without placements and still
      // counts as drawn.
      if (*from_file) placements = std::move(**from_file);
    } else {
      auto placed = baker.place(**inputs, options.mode);
      if (!placed) return std::unexpected(std::move(placed).error().context(where()));
      placements = std::move(*placed);
    }
    const LandblockFrame frame = layout.frame(lb);
    draw_map_landblock(map.canvas, frame, baker.scene_tables(), **inputs, placements, options.mode,
                       colours);
    ++map.counts.drawn;
    map.counts.placements += placements.size();
    map.counts.buildings += (*inputs)->footprints.size();
  }
  if (progress) progress(done, options.landblocks.size());
  draw_map_footer(map.canvas, layout, options.title);
  return map;
}

}  // namespace stavemoor::pictures
