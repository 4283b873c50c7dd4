// The one-landblock preview as a picture: the ground, the buildings and every
// placed object as its outline with a heading mark and a dot at its position,
// 4 pixels a metre, and a legend panel beside it.
#pragma once

#include <string>
#include <vector>

#include "stavemoor/common/export.h"
#include "stavemoor/pictures/landblock_view.h"
#include "stavemoor/raster/canvas.h"

namespace stavemoor::pictures {

inline constexpr int kPreviewPixelsPerMetre = 4;
inline constexpr int kPreviewSide =
    static_cast<int>(scenery_bake::kLandblockSide) * kPreviewPixelsPerMetre;
inline constexpr LandblockFrame kPreviewFrame{0, 0, kPreviewSide};
// Radius of the dot at a placement's position, in pixels.
inline constexpr double kPlacementDotRadius = 2.5;
// Length of the heading mark, in metres.
inline constexpr double kHeadingMetres = 2;

struct LegendEntry {
  enum class Mark { kArea, kDot, kCross };
  Mark mark = Mark::kArea;
  Rgb colour;
  std::string label;
};

// "0xA9B4 ace-compat, engine: 57 placed, 3 buildings"
[[nodiscard]] STAVEMOOR_EXPORT std::string preview_title(const LandblockView& view);
// Terrain types present, road, buildings, the objects placed and, when
// explained, the rejected candidates by fate.
[[nodiscard]] STAVEMOOR_EXPORT std::vector<LegendEntry> preview_legend(const LandblockView& view);

// The landblock alone, kPreviewSide square: the ground and buildings, and,
// when `with_objects`, the placed objects over them.
[[nodiscard]] STAVEMOOR_EXPORT Canvas draw_landblock_preview(const LandblockView& view, bool with_objects);

// The PNG form: the landblock with the title, legend and a scale bar beside it.
[[nodiscard]] STAVEMOOR_EXPORT Canvas draw_preview_picture(const LandblockView& view);

// Half the width of a rejected candidate's cross, in pixels.
inline constexpr double kRejectedMarkPixels = 3;

// "rejected (road): object 0x01000001 at x ..., y ... from vertex (3, 5), object index 2"
[[nodiscard]] STAVEMOOR_EXPORT std::string rejected_tooltip(const RejectedMark& mark);

// The end point of a placement's heading mark (its local +y axis, turned).
[[nodiscard]] STAVEMOOR_EXPORT Point heading_tip(const PlacedShape& shape);

}  // namespace stavemoor::pictures
