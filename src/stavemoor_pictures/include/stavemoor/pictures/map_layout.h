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

// The bounding rectangle of the landblocks (which must not be empty).
[[nodiscard]] MapLayout map_layout(std::span<const std::uint16_t> landblocks, int px);

// A canvas of the layout's size: the panel colour, and the landblock area
// filled as having no landblock.
[[nodiscard]] Canvas blank_map(const MapLayout& layout);

// The title at the footer's left and a scale bar of a round length at its right.
void draw_map_footer(Canvas& canvas, const MapLayout& layout, std::string_view title);

}  // namespace stavemoor::pictures
