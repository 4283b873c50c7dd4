// The preview as one self-contained HTML page: the ground as an embedded PNG,
// an SVG overlay with an element per building and placement whose tooltip
// tells what it is, and the legend. It loads nothing from anywhere.
#pragma once

#include <string>
#include <string_view>

#include "stavemoor/pictures/landblock_view.h"

namespace stavemoor::pictures {

// `ground_png` is the encoded draw_landblock_preview(view, false).
[[nodiscard]] std::string preview_html(const LandblockView& view, std::string_view ground_png);

// The tooltip of a placement: its object id, position, scale, rotation,
// source vertex and object index.
[[nodiscard]] std::string placement_tooltip(const PlacedShape& shape, std::size_t index);

}  // namespace stavemoor::pictures
