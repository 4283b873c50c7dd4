// The map's tiles: the terrain, buildings and placements of the landblocks under a tile, drawn by the pictures code.
#include "world_state.h"

namespace stavemoor::serve {

static_assert(kTileSize == TileLayout::kTileSize);

Answer World::tile(int z, int x, int y) {
  State& s = *state_;
  const TileLayout layout{.zoom = z};
  const int side = layout.landblock_px();
  const int left = x * kTileSize, top = y * kTileSize;
  const int margin = z >= kObjectZoom ? static_cast<int>(std::ceil(kOverhangMetres * side / kLandblockMetres)) : 0;
  // Landblock columns east and rows south that reach the tile.
  const int col_lo = layout.first_reaching(left - margin), col_hi = layout.last_reaching(left + kTileSize - 1 + margin);
  const int row_lo = layout.first_reaching(top - margin), row_hi = layout.last_reaching(top + kTileSize - 1 + margin);
  bool any = false;
  for (int col = col_lo; col <= col_hi; ++col)
    for (int row = row_lo; row <= row_hi; ++row) {
      const auto lb = TileLayout::landblock_at(col, row);
      if (!s.terrain.test(lb)) continue;
      any = true;
      // A few landblocks a tile at object zooms: their files are looked at
      // on each request. A low zoom tile is drawn again once any answer has
      // seen a file change.
      if (z >= kObjectZoom) s.stamp(lb);
    }
  const std::string key = fmt::format("tile/{}/{}/{}/{}", z, x, y, s.generation.load());
  if (auto body = s.cache.get(key)) return {200, std::string(kPng), std::move(body)};

  Canvas canvas(kTileSize, kTileSize, palette::kNoLandblock);
  if (any) {
    auto lease = s.pool->lease();
    if (!lease) return json_error(500, lease.error());
    struct Drawn {
      LandblockFrame frame;
      std::vector<PlacedShape> shapes;
    };
    std::vector<Drawn> drawn;
    for (int col = col_lo; col <= col_hi; ++col)
      for (int row = row_lo; row <= row_hi; ++row) {
        const auto lb = TileLayout::landblock_at(col, row);
        if (!s.terrain.test(lb)) continue;
        auto loaded = s.load(**lease, lb);
        if (!loaded)
          return failed(*lease, std::move(loaded).error().context(fmt::format("draw landblock 0x{:04X}", lb)));
        if (!*loaded) continue;
        const LandblockFrame frame = layout.frame(lb, left, top);
        const Loaded& l = **loaded;
        if (z < kObjectZoom) {
          draw_map_landblock(canvas, frame, (*lease)->scene_tables(), l.inputs, l.placements, s.options.mode,
                             s.colours);
          continue;
        }
        draw_ground(canvas, frame, (*lease)->scene_tables(), l.inputs.terrain, lb, s.options.mode, s.colours,
                    GroundStyle{});
        draw_footprints(canvas, frame, l.inputs.footprints);
        drawn.push_back({frame, shapes_of(**lease, l.placements)});
      }
    // Objects over every ground, so a neighbour's ground never hides an overhang.
    const double dot = std::clamp(0.6 * side / kLandblockMetres, 1.0, 3.5);
    for (const Drawn& d : drawn) draw_placed_shapes(canvas, d.frame, d.shapes, dot);
  }
  auto png = png_file(canvas);
  if (!png) return json_error(500, png.error());
  auto body = shared(std::move(*png));
  s.cache.put(key, body);
  return {200, std::string(kPng), std::move(body)};
}

}  // namespace stavemoor::serve
