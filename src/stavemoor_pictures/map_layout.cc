/*
 * Works out the pixel geometry of a map made of many landblocks and draws the parts around them.
 * map_layout reduces a list of landblock ids to the smallest box of columns and rows that holds
 * them. The MapLayout it returns then gives a landblock its frame, sizes the canvas in blank_map
 * and anchors the footer.
 */
#include "stavemoor/pictures/map_layout.h"

#include <fmt/format.h>

#include <algorithm>

#include "stavemoor/pictures/palette.h"

namespace stavemoor::pictures {

using namespace raster;

// The high byte of the id is the column and the low byte the row. Rows are flipped because pixels
// count downwards: with rows() at 3, the lowest row is drawn two frames below the highest.
LandblockFrame MapLayout::frame(std::uint16_t landblock) const {
  const int x = (landblock >> 8) - x_lo, y = (landblock & 0xFF) - y_lo;
  return {kMargin + x * px, kMargin + (rows() - 1 - y) * px, px};
}

MapLayout map_layout(std::span<const std::uint16_t> landblocks, int px) {
  // The bounds start inside out so that the first id replaces all four. An empty list leaves them
  // that way.
  MapLayout layout{.x_lo = 0xFF, .x_hi = 0, .y_lo = 0xFF, .y_hi = 0, .px = px};
  for (const std::uint16_t lb : landblocks) {
    const auto x = static_cast<std::uint8_t>(lb >> 8), y = static_cast<std::uint8_t>(lb & 0xFF);
    layout.x_lo = std::min(layout.x_lo, x), layout.x_hi = std::max(layout.x_hi, x);
    layout.y_lo = std::min(layout.y_lo, y), layout.y_hi = std::max(layout.y_hi, y);
  }
  return layout;
}

Canvas blank_map(const MapLayout& layout) {
  Canvas canvas(layout.width(), layout.height(), palette::kPanel);
  canvas.fill_rect(MapLayout::kMargin, MapLayout::kMargin,
                   MapLayout::kMargin + layout.columns() * layout.px,
                   MapLayout::kMargin + layout.rows() * layout.px, palette::kNoLandblock);
  return canvas;
}

void draw_map_footer(Canvas& canvas, const MapLayout& layout, std::string_view title) {
  // Large text on wide maps; on a narrow one the bar goes under the title.
  const int text_scale = layout.width() >= 600 ? 2 : 1;
  int top = layout.height() - MapLayout::kFooter + 10;
  canvas.draw_text(MapLayout::kMargin, top, title, palette::kInk, text_scale);
  // The longest round number of landblocks whose bar fits in a third of the width.
  const int room = std::max(layout.width() / 3, 24);
  int count = 0;
  // The sizes ascend, so the last that fits wins: at 16 px and a room of 200, 10 (160 px) fits and
  // 20 (320 px) does not. If even one landblock is too wide, count stays 0 and the label states
  // the scale instead of a bar.
  for (const int n : {1, 2, 5, 10, 20, 50, 100})
    if (n * layout.px <= room) count = n;
  const int right = layout.width() - MapLayout::kMargin;
  const std::string label = count == 0
                                ? fmt::format("{} px a landblock", layout.px)
                                : fmt::format("{} m", count * static_cast<int>(kLandblockMetres));
  const int label_left = right - Canvas::text_width(label, text_scale);
  const int bar_left = label_left - 8 - count * layout.px;
  // With no bar, bar_left is just left of the label, so this test also keeps a lone label off the
  // title.
  if (bar_left < MapLayout::kMargin + Canvas::text_width(title, text_scale) + 16) top += 14;
  canvas.draw_text(label_left, top, label, palette::kInk, text_scale);
  if (count == 0) return;
  const int bar_right = label_left - 8;
  const int bar_y = top + 2 * text_scale;
  canvas.fill_rect(bar_left, bar_y, bar_right, bar_y + 3, palette::kInk);
  canvas.fill_rect(bar_left, bar_y - 4, bar_left + 2, bar_y + 7, palette::kInk);
  canvas.fill_rect(bar_right - 2, bar_y - 4, bar_right, bar_y + 7, palette::kInk);
}

}  // namespace stavemoor::pictures
