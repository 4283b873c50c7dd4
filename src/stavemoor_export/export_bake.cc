/*
 * Hands each landblock's placements to the writer in list order and, when a map is wanted, draws
 * the same placements into one picture per zoom level. Placements come from the bake files when
 * the source has them, and otherwise from placing the scenery with the baker. The order of writer
 * calls is fixed: the map is begun before the first landblock, tiles are cut after the last one,
 * and finish closes the export. The first error ends the run, while a landblock with no data is
 * counted as skipped.
 */
#include "stavemoor/export/export_bake.h"

#include <fmt/format.h>

#include <algorithm>

#include "gpkg_format.h"
#include "stavemoor/pictures/ground.h"
#include "stavemoor/pictures/map.h"
#include "stavemoor/pictures/map_layout.h"
#include "stavemoor/pictures/palette.h"
#include "stavemoor/pictures/png_file.h"
#include "stavemoor/raster/canvas.h"

namespace stavemoor::exports {
namespace {

using gpkg::kTileSize;
using raster::Canvas;

// Tallies how each candidate ended, indexed by its fate. export_bake makes a fresh one for every
// landblock it places, so the counts start at zero and belong to that landblock alone.
class FateCounter final : public scenery_bake::PlacementObserver {
 public:
  void vertex(const scenery_bake::VertexReport&) override {}
  void candidate(const scenery_bake::CandidateReport& report) override {
    ++counts[static_cast<std::size_t>(report.fate)];
  }
  FateCounts counts{};
};

// One zoom level of the map: the tiles over the exported landblocks drawn as
// one picture, cut into tiles at the end. Tile rows count from the north
// edge of the world (landblock row 255), as the web map's do.
class ZoomPicture {
 public:
  // The tile ranges are inclusive at both ends, hence the minus one on the far pixel. With
  // 256-pixel tiles and an 8-pixel side, x from 30 to 33 covers pixels 240 to 271 and so tile
  // columns 0 and 1. The northernmost y gives the lowest row. Later members are computed from
  // earlier ones, so the declaration order of the fields matters.
  ZoomPicture(int zoom, int x_lo, int x_hi, int y_lo, int y_hi)
      : zoom_(zoom),
        side_(pictures::TileLayout{.zoom = zoom}.landblock_px()),
        col_lo_(x_lo * side_ / kTileSize),
        col_hi_(((x_hi + 1) * side_ - 1) / kTileSize),
        row_lo_(pictures::TileLayout::row_of(y_hi) * side_ / kTileSize),
        row_hi_(((pictures::TileLayout::row_of(y_lo) + 1) * side_ - 1) / kTileSize),
        canvas_((col_hi_ - col_lo_ + 1) * kTileSize, (row_hi_ - row_lo_ + 1) * kTileSize,
                pictures::palette::kNoLandblock),
        drawn_(static_cast<std::size_t>((col_hi_ - col_lo_ + 1) * (row_hi_ - row_lo_ + 1)), false) {
  }

  Canvas& canvas() { return canvas_; }

  // Where the landblock goes, marking its tile as drawn.
  pictures::LandblockFrame frame(std::uint16_t lb) {
    const pictures::TileLayout layout{.zoom = zoom_};
    const int x = layout.left_of(lb), y = layout.top_of(lb);
    // Only the tile holding the landblock's top-left pixel is marked, which relies on a landblock
    // lying within a single tile.
    const int col = x / kTileSize - col_lo_, row = y / kTileSize - row_lo_;
    drawn_[static_cast<std::size_t>(row * columns() + col)] = true;
    // World pixels become canvas pixels by taking off the left and top edges of the first tile
    // held.
    return {x - col_lo_ * kTileSize, y - row_lo_ * kTileSize, side_};
  }

  Result<std::uint64_t> write_tiles(ExportWriter& writer) const {
    std::uint64_t count = 0;
    for (int row = 0; row <= row_hi_ - row_lo_; ++row)
      for (int col = 0; col < columns(); ++col) {
        // A tile in the bounding rectangle that no landblock was drawn on is left out, so
        // scattered landblocks do not produce blank tiles between them.
        if (!drawn_[static_cast<std::size_t>(row * columns() + col)]) continue;
        Canvas tile(kTileSize, kTileSize, pictures::palette::kNoLandblock);
        // The canvas is wider than a tile whenever there are several columns, so a tile's pixels
        // are not contiguous in it and must be copied one row at a time.
        for (int y = 0; y < kTileSize; ++y)
          std::copy_n(canvas_.pixels().begin() +
                          static_cast<std::ptrdiff_t>((row * kTileSize + y) * canvas_.width() +
                                                      col * kTileSize),
                      kTileSize,
                      tile.pixels().begin() + static_cast<std::ptrdiff_t>(y * kTileSize));
        STAVEMOOR_ASSIGN_OR_RETURN(std::string png, pictures::png_file(tile));
        // Loop indices are relative to this picture; adding the low column and row restores the
        // tile's place in the whole world.
        STAVEMOOR_RETURN_IF_ERROR(writer.map_tile(
            {.zoom = zoom_, .column = col_lo_ + col, .row = row_lo_ + row, .png = std::move(png)}));
        ++count;
      }
    return count;
  }

 private:
  [[nodiscard]] int columns() const { return col_hi_ - col_lo_ + 1; }
  int zoom_, side_, col_lo_, col_hi_, row_lo_, row_hi_;
  Canvas canvas_;
  std::vector<bool> drawn_;
};

}  // namespace

// Each pass asks whether the next zoom still fits, counting 2 << hi pixels per landblock. An
// extent of 32 reaches zoom 7, since 32 * 128 is exactly 4096; 33 would need 4224 and stops at 6,
// giving the range 3 to 6. At most four levels result.
ZoomRange map_zoom_range(int extent) {
  // Below the web map's object zoom (8), where tiles stop showing density.
  constexpr int kTopZoom = 7;
  constexpr int kMostPixels = 4096;
  int hi = 0;
  while (hi < kTopZoom && extent * (2 << hi) <= kMostPixels) ++hi;
  return {std::max(0, hi - 3), hi};
}

Result<ExportCounts> export_bake(const ExportSource& source,
                                 const std::vector<std::uint16_t>& landblocks, ExportWriter& writer,
                                 bool with_map, const ExportProgress& progress) {
  ExportCounts counts;
  // The empty list is ruled out here because the bounds below would otherwise stay inverted, from
  // 255 down to 0.
  const bool map = with_map && writer.takes_map() && source.baker && !landblocks.empty();
  std::vector<ZoomPicture> zooms;
  pictures::TerrainColours colours{};
  if (map) {
    // The bounds start inverted so that the first landblock sets both ends. The high byte of an id
    // is its x and the low byte its y.
    int x_lo = 255, x_hi = 0, y_lo = 255, y_hi = 0;
    for (const std::uint16_t lb : landblocks) {
      x_lo = std::min(x_lo, lb >> 8), x_hi = std::max(x_hi, lb >> 8);
      y_lo = std::min(y_lo, lb & 0xFF), y_hi = std::max(y_hi, lb & 0xFF);
    }
    const ZoomRange range = map_zoom_range(std::max(x_hi - x_lo, y_hi - y_lo) + 1);
    for (int z = range.lo; z <= range.hi; ++z) zooms.emplace_back(z, x_lo, x_hi, y_lo, y_hi);
    colours = pictures::terrain_colours(pictures::terrain_type_names(source.baker->region()));
    STAVEMOOR_RETURN_IF_ERROR(writer.begin_map(range));
  }
  // Progress is counted in steps, one per landblock and one per zoom picture. A skipped landblock
  // still counts as a step, so the last report reaches the total.
  const std::size_t total = landblocks.size() + zooms.size();
  std::size_t done = 0;
  for (const std::uint16_t lb : landblocks) {
    if (progress) progress(done, total);
    ++done;
    const auto where = [lb] { return fmt::format("export landblock 0x{:04X}", lb); };
    std::optional<baker::LandblockInputs> inputs;
    // The inputs serve both placing and map drawing, so they are not loaded when bake files supply
    // the placements and no map is drawn.
    if (source.baker && (map || !source.bake_files)) {
      auto loaded = source.baker->load_landblock(lb);
      if (!loaded) return std::unexpected(std::move(loaded).error().context(where()));
      inputs = std::move(*loaded);
    }
    std::vector<scenery_bake::Placement> placements;
    std::optional<FateCounts> fates;
    if (source.bake_files) {
      auto file = source.bake_files(lb);
      if (!file) return std::unexpected(std::move(file).error().context(where()));
      // A failed read has already ended the export above; an empty result only means there is
      // nothing for this landblock, which is then neither written nor drawn.
      if (!*file) {
        ++counts.skipped;
        continue;
      }
      placements = std::move(**file);
    } else {
      if (!inputs) {
        ++counts.skipped;
        continue;
      }
      FateCounter counter;
      auto placed = source.baker->place(*inputs, source.mode, &counter);
      if (!placed) return std::unexpected(std::move(placed).error().context(where()));
      placements = std::move(*placed);
      // Fates exist only for placements made here. Those read from a bake file reach the writer
      // without any.
      fates = counter.counts;
    }
    STAVEMOOR_RETURN_IF_ERROR(
        writer.landblock({.landblock = lb, .placements = placements, .fates = fates}));
    ++counts.landblocks;
    counts.placements += placements.size();
    // A landblock read from a bake file can lack inputs; it is still written, but stays off the
    // map. Without a map the list of pictures is empty and nothing is drawn.
    if (inputs)
      for (ZoomPicture& zoom : zooms)
        pictures::draw_map_landblock(zoom.canvas(), zoom.frame(lb), source.baker->scene_tables(),
                                     *inputs, placements, source.mode, colours);
  }
  // Tiles are cut only now because neighbouring landblocks can share one.
  for (const ZoomPicture& zoom : zooms) {
    if (progress) progress(done, total);
    ++done;
    STAVEMOOR_ASSIGN_OR_RETURN(const std::uint64_t tiles, zoom.write_tiles(writer));
    counts.map_tiles += tiles;
  }
  if (progress) progress(done, total);
  STAVEMOOR_RETURN_IF_ERROR(writer.finish());
  return counts;
}

}  // namespace stavemoor::exports
