// Where each landblock of a rectangle goes in a map picture (x index to the
// east, y index to the north, `px` pixels a landblock), with a margin round
// it and a footer for the title and the scale bar.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "stavemoor/pictures/ground.h"
#include "stavemoor/raster/canvas.h"

namespace stavemoor::pictures {

// The largest map drawn: 2^26 pixels (192 MiB of RGB).
inline constexpr std::uint64_t kMaxMapPixels = std::uint64_t{1} << 26;

struct MapLayout {
  std::uint8_t x_lo = 0, x_hi = 0, y_lo = 0, y_hi = 0;  // inclusive
  int px = 8;
  static constexpr int kMargin = 8;
  static constexpr int kFooter = 40;
  int legend = 0;  // pixels between the landblocks and the footer

  [[nodiscard]] int columns() const { return x_hi - x_lo + 1; }
  [[nodiscard]] int rows() const { return y_hi - y_lo + 1; }
  [[nodiscard]] int width() const { return columns() * px + 2 * kMargin; }
  [[nodiscard]] int height() const { return rows() * px + kMargin + legend + kFooter; }
  [[nodiscard]] std::uint64_t pixels() const {
    return static_cast<std::uint64_t>(width()) * static_cast<std::uint64_t>(height());
  }
  [[nodiscard]] LandblockFrame frame(std::uint16_t landblock) const;
};

// The web map's tiles, as the server answers them and the GeoPackage stores
// them: 256 pixels square, a landblock 2^zoom pixels wide, the whole world
// one picture whose top row is the north edge (landblock y index 255).
struct TileLayout {
  static constexpr int kTileSize = 256;
  int zoom = 0;

  [[nodiscard]] int landblock_px() const { return 1 << zoom; }
  // The landblock at a column (its x index) and a row counted from the north.
  [[nodiscard]] static std::uint16_t landblock_at(int column, int row) {
    return static_cast<std::uint16_t>(column << 8 | (255 - row));
  }
  // The row of a landblock's y index, counted from the north.
  [[nodiscard]] static int row_of(int y_index) { return 255 - y_index; }
  // The world picture's pixel of a landblock's north-west corner.
  [[nodiscard]] int left_of(std::uint16_t landblock) const {
    return (landblock >> 8) * landblock_px();
  }
  [[nodiscard]] int top_of(std::uint16_t landblock) const {
    return row_of(landblock & 0xFF) * landblock_px();
  }
  // The columns (or rows) of landblocks reaching the pixels lo..hi of the
  // world picture, clamped to the world.
  [[nodiscard]] int first_reaching(int lo) const { return lo < 0 ? 0 : lo / landblock_px(); }
  [[nodiscard]] int last_reaching(int hi) const {
    const int last = hi / landblock_px();
    return last > 255 ? 255 : last;
  }
  // Where a landblock goes in a picture whose top-left is the world pixel (left, top).
  [[nodiscard]] LandblockFrame frame(std::uint16_t landblock, int left, int top) const {
    return {left_of(landblock) - left, top_of(landblock) - top, landblock_px()};
  }
};

// The bounding rectangle of the landblocks (which must not be empty).
[[nodiscard]] MapLayout map_layout(std::span<const std::uint16_t> landblocks, int px);

// A canvas of the layout's size: the panel colour, and the landblock area
// filled as having no landblock.
[[nodiscard]] Canvas blank_map(const MapLayout& layout);

// The title at the footer's left and a scale bar of a round length at its right.
void draw_map_footer(Canvas& canvas, const MapLayout& layout, std::string_view title);

}  // namespace stavemoor::pictures
