// The map's tiles: from kLowestDrawnZoom up the terrain, buildings and
// placements of the landblocks under a tile, drawn by the pictures code;
// below it the pyramid, each tile its four children averaged down, so the
// whole world is drawn once for all the low zooms, on every renderer at once.
#include <map>
#include <thread>

#include "world_state.h"

namespace stavemoor::serve {

static_assert(kTileSize == TileLayout::kTileSize);
static_assert(kLowestDrawnZoom <= kObjectZoom);

namespace {

struct TilePixels {
  Canvas canvas;
  bool damaged = false;  // a landblock's placement file could not be read: not kept, no ETag
};

// A tile, or the 500 answer of why it could not be drawn.
using Drawn = std::expected<TilePixels, Answer>;

std::string tile_key(int z, int x, int y, std::uint64_t generation) {
  return fmt::format("tile/{}/{}/{}/{}", z, x, y, generation);
}

// Landblock columns east and rows south that reach the tile.
struct Reach {
  int col_lo, col_hi, row_lo, row_hi;
};

Reach reach_of(int z, int x, int y) {
  const TileLayout layout{.zoom = z};
  const int side = layout.landblock_px(), left = x * kTileSize, top = y * kTileSize;
  const int margin =
      z >= kObjectZoom ? static_cast<int>(std::ceil(kOverhangMetres * side / kLandblockMetres)) : 0;
  return {layout.first_reaching(left - margin), layout.last_reaching(left + kTileSize - 1 + margin),
          layout.first_reaching(top - margin), layout.last_reaching(top + kTileSize - 1 + margin)};
}

bool any_terrain(const World::State& s, const Reach& r) {
  for (int col = r.col_lo; col <= r.col_hi; ++col)
    for (int row = r.row_lo; row <= r.row_hi; ++row)
      if (s.terrain.test(TileLayout::landblock_at(col, row))) return true;
  return false;
}

Canvas blank_tile() { return Canvas(kTileSize, kTileSize, palette::kNoLandblock); }

// A tile of a zoom drawn directly. A landblock whose bake file does not
// read is marked and the rest drawn; a baker that fails fails the tile.
Drawn draw_tile(World::State& s, int z, int x, int y) {
  const TileLayout layout{.zoom = z};
  const int side = layout.landblock_px(), left = x * kTileSize, top = y * kTileSize;
  const Reach r = reach_of(z, x, y);
  TilePixels out{blank_tile(), false};
  if (!any_terrain(s, r)) return out;
  auto lease = s.pool->lease();
  if (!lease) return std::unexpected(json_error(500, lease.error()));
  struct Shapes {
    LandblockFrame frame;
    std::vector<PlacedShape> shapes;
  };
  std::vector<Shapes> drawn;
  std::vector<LandblockFrame> damaged;
  for (int col = r.col_lo; col <= r.col_hi; ++col)
    for (int row = r.row_lo; row <= r.row_hi; ++row) {
      const auto lb = TileLayout::landblock_at(col, row);
      if (!s.terrain.test(lb)) continue;
      const LandblockFrame frame = layout.frame(lb, left, top);
      auto loaded = s.load(**lease, lb);
      if (!loaded && !loaded.error().baker) {
        damaged.push_back(frame);
        continue;
      }
      if (!loaded)
        return std::unexpected(failed(
            *lease, std::move(loaded).error().context(fmt::format("draw landblock 0x{:04X}", lb))));
      if (!*loaded) continue;
      const Loaded& l = **loaded;
      if (z < kObjectZoom) {
        draw_map_landblock(out.canvas, frame, (*lease)->scene_tables(), l.inputs, l.placements,
                           s.options.mode, s.colours);
        continue;
      }
      draw_ground(out.canvas, frame, (*lease)->scene_tables(), l.inputs.terrain, lb, s.options.mode,
                  s.colours, GroundStyle{});
      draw_footprints(out.canvas, frame, l.inputs.footprints);
      drawn.push_back({frame, shapes_of(**lease, l.placements)});
    }
  // Objects over every ground, so a neighbour's ground never hides an overhang.
  const double dot = std::clamp(0.6 * side / kLandblockMetres, 1.0, 3.5);
  for (const Shapes& d : drawn) draw_placed_shapes(out.canvas, d.frame, d.shapes, dot);
  for (const LandblockFrame& frame : damaged) mark_damaged(out.canvas, frame);
  out.damaged = !damaged.empty();
  return out;
}

// Keeps a tile's PNG for the answers to come; a damaged one is drawn again.
Result<std::shared_ptr<const std::string>> keep(World::State& s, const std::string& key,
                                                const TilePixels& tile) {
  auto png = png_file(tile.canvas);
  if (!png) return std::unexpected(std::move(png).error());
  auto body = shared(std::move(*png));
  if (!tile.damaged) s.cache.put(key, body);
  return body;
}

// A tile below kLowestDrawnZoom. The tiles of kLowestDrawnZoom under it that
// no kept tile covers are drawn first, on as many threads as renderers; then
// each level is averaged down from the one above and kept.
Drawn pyramid_tile(World::State& s, int z, int x, int y, std::uint64_t generation) {
  using Id = std::array<int, 3>;
  std::map<Id, TilePixels> have;
  std::vector<Id> to_draw;
  const auto collect = [&](auto& self, int tz, int tx, int ty, bool top) -> void {
    if (!top)
      if (const auto body = s.cache.get(tile_key(tz, tx, ty, generation))) {
        auto canvas = decode_png(
            std::span(reinterpret_cast<const std::uint8_t*>(body->data()), body->size()));
        if (canvas) {
          have.emplace(Id{tz, tx, ty}, TilePixels{std::move(*canvas), false});
          return;
        }
      }
    if (!any_terrain(s, reach_of(tz, tx, ty))) {
      have.emplace(Id{tz, tx, ty}, TilePixels{blank_tile(), false});
    } else if (tz >= kLowestDrawnZoom) {
      to_draw.push_back({tz, tx, ty});
    } else {
      for (int child = 0; child < 4; ++child)
        self(self, tz + 1, 2 * tx + (child & 1), 2 * ty + (child >> 1), false);
    }
  };
  collect(collect, z, x, y, true);

  std::vector<std::optional<Drawn>> drawn(to_draw.size());
  std::atomic<std::size_t> next = 0;
  const auto work = [&] {
    for (std::size_t i; (i = next++) < to_draw.size();) {
      const auto [tz, tx, ty] = to_draw[i];
      Drawn tile = draw_tile(s, tz, tx, ty);
      if (tile)
        if (auto kept = keep(s, tile_key(tz, tx, ty, generation), *tile); !kept)
          tile = std::unexpected(json_error(500, kept.error()));
      drawn[i] = std::move(tile);
    }
  };
  {
    std::vector<std::jthread> helpers;
    const std::size_t threads =
        std::min<std::size_t>(std::max(1u, s.options.renderers), to_draw.size());
    for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
    work();
  }
  for (std::size_t i = 0; i < to_draw.size(); ++i) {
    if (!*drawn[i]) return std::unexpected(std::move(*drawn[i]).error());
    have.emplace(to_draw[i], std::move(**drawn[i]));
  }

  const auto reduce = [&](auto& self, int tz, int tx, int ty) -> Drawn {
    if (auto found = have.find(Id{tz, tx, ty}); found != have.end())
      return std::move(found->second);
    std::vector<TilePixels> children;
    for (int child = 0; child < 4; ++child) {
      Drawn c = self(self, tz + 1, 2 * tx + (child & 1), 2 * ty + (child >> 1));
      if (!c) return c;
      children.push_back(std::move(*c));
    }
    TilePixels out{average_down({&children[0].canvas, &children[1].canvas, &children[2].canvas,
                                 &children[3].canvas}),
                   std::any_of(children.begin(), children.end(),
                               [](const TilePixels& c) { return c.damaged; })};
    if (tz != z)
      if (auto kept = keep(s, tile_key(tz, tx, ty, generation), out); !kept)
        return std::unexpected(json_error(500, kept.error()));
    return out;
  };
  return reduce(reduce, z, x, y);
}

}  // namespace

void World::State::start_tile_version() {
  std::string identity = fmt::format("{} 0x{:08X}", to_string(options.mode), options.region_id);
  if (bake) {
    // A bake made again writes a new manifest; a bake without one (interrupted) names no version.
    auto manifest = bake->read_file(std::string(baker::kManifestName), std::uint64_t{1} << 20);
    if (!manifest) return;
    identity += "\n" + *manifest;
  }
  tile_version.start(options.dat_dir, std::move(identity));
}

Answer World::tile(int z, int x, int y) {
  State& s = *state_;
  // What the tile's bake files were: at object zooms the stamps of the few
  // files under it, looked at on each request; below, the generation, which
  // any change seen bumps (a count of this run's, so named with the run).
  std::string reading;
  if (z >= kObjectZoom && s.bake) {
    const Reach r = reach_of(z, x, y);
    for (int col = r.col_lo; col <= r.col_hi; ++col)
      for (int row = r.row_lo; row <= r.row_hi; ++row)
        if (const auto lb = TileLayout::landblock_at(col, row); s.terrain.test(lb))
          reading += s.stamp(lb) + "\n";
  }
  const std::uint64_t generation = s.generation.load();
  if (z < kObjectZoom && generation != 0)
    reading = fmt::format("{} {}", s.tile_version.run(), generation);
  const std::string key = tile_key(z, x, y, generation);
  if (auto body = s.cache.get(key))
    return {200, std::string(kPng), std::move(body), s.tile_version.etag(reading)};

  Drawn tile = z >= kLowestDrawnZoom ? draw_tile(s, z, x, y) : pyramid_tile(s, z, x, y, generation);
  if (!tile) return std::move(tile).error();
  auto body = keep(s, key, *tile);
  if (!body) return json_error(500, body.error());
  return {200, std::string(kPng), std::move(*body),
          tile->damaged ? std::string() : s.tile_version.etag(reading)};
}

}  // namespace stavemoor::serve
