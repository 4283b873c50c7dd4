// The one-landblock preview as a picture: the ground, the buildings and every
// placed object as its outline with a heading mark and a dot at its position,
// 4 pixels a metre, and a legend panel beside it.
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "stavemoor/pictures/landblock_view.h"
#include "stavemoor/pictures/palette.h"
#include "stavemoor/raster/canvas.h"

namespace stavemoor::pictures {

inline constexpr int kPreviewPixelsPerMetre = 4;
inline constexpr int kPreviewSide =
    static_cast<int>(scenery_bake::kLandblockSide) * kPreviewPixelsPerMetre;
inline constexpr LandblockFrame kPreviewFrame{0, 0, kPreviewSide};
// Where the landblock lies in the PNG form: right of the y axis's labels,
// above the x axis's.
inline constexpr int kAxisLeft = 48, kAxisTop = 24, kAxisBottom = 44;
inline constexpr LandblockFrame kPreviewPictureFrame{kAxisLeft, kAxisTop, kPreviewSide};

// Radius of the dot at a placement's position, in pixels.
inline constexpr double kPlacementDotRadius = 3;
// Length of the heading mark, in metres.
inline constexpr double kHeadingMetres = 2;

// Each object of a view and its mark, most placed first (ties by id).
class ObjectStyles {
 public:
  explicit ObjectStyles(std::span<const PlacedShape> placed);
  [[nodiscard]] palette::ObjectStyle of(std::uint32_t obj_id) const;
  struct Ranked {
    std::uint32_t obj_id = 0;
    std::size_t count = 0;
  };
  [[nodiscard]] const std::vector<Ranked>& ranked() const { return ranked_; }

 private:
  std::vector<Ranked> ranked_;
  // (obj_id, rank) sorted by id, so a lookup halves rather than walks the ranking.
  std::vector<std::pair<std::uint32_t, std::size_t>> rank_by_id_;
};

// A placed object's mark of radius `radius` pixels at `centre`, rimmed.
void draw_object_mark(Canvas& canvas, Point centre, double radius, palette::ObjectStyle style);
// A rejected candidate's cross, rimmed so it shows on any ground.
void draw_cross(Canvas& canvas, Point centre, double half_width, Rgb colour);

struct LegendEntry {
  enum class Mark { kArea, kDot, kCross, kObject };
  Mark mark = Mark::kArea;
  Rgb colour;
  std::string label;
  palette::Marker marker = palette::Marker::kDisc;  // kObject only
};

// "0xA9B4 ace-compat, engine: 57 placed, 3 buildings"; with a bake, the
// mode its manifest names and the directory.
[[nodiscard]] std::string preview_title(const LandblockView& view);
// Terrain types present, road, buildings, the objects placed and, when
// explained, the rejected candidates by fate.
[[nodiscard]] std::vector<LegendEntry> preview_legend(const LandblockView& view);

// The landblock alone, kPreviewSide square: the ground, the cell grid with
// its vertices, the buildings and, when `with_objects`, the placed objects
// over them.
[[nodiscard]] Canvas draw_landblock_preview(const LandblockView& view, bool with_objects);

// Each placement's mesh outline (tinted inside), heading mark and its
// object's mark of `dot_radius` pixels at its position, in the frame.
void draw_placed_shapes(Canvas& canvas, const LandblockFrame& frame,
                        std::span<const PlacedShape> placed, double dot_radius);

// The PNG form: the landblock between axes ticked in metres, with the title,
// legend and a scale bar beside it.
[[nodiscard]] Canvas draw_preview_picture(const LandblockView& view);

// Half the width of a rejected candidate's cross, in pixels.
inline constexpr double kRejectedMarkPixels = 4;

// "rejected (road): object 0x01000001 at x ..., y ... from vertex (3, 5), object index 2"
[[nodiscard]] std::string rejected_tooltip(const RejectedMark& mark);

// The end point of a placement's heading mark (its local +y axis, turned).
[[nodiscard]] Point heading_tip(const PlacedShape& shape);

}  // namespace stavemoor::pictures
