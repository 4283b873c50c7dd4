// The colours of every picture of a bake, so the preview, the map, the diff
// and their legends agree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "stavemoor/raster/canvas.h"
#include "stavemoor/scenery_bake/placement_observer.h"

namespace stavemoor::pictures {

// The raster's vocabulary, spoken throughout the pictures.
using raster::Canvas;
using raster::Point;
using raster::Rgb;

}  // namespace stavemoor::pictures

namespace stavemoor::pictures::palette {

// A terrain type's colour: from its name where the name says what it is
// (water, snow, sand, forest, ...), else a fixed colour per type index.
[[nodiscard]] Rgb terrain(std::uint32_t type, std::string_view name);

inline constexpr Rgb kRoad{235, 150, 60};
inline constexpr Rgb kBuilding{90, 90, 102};
inline constexpr Rgb kBuildingEdge{30, 30, 36};
inline constexpr Rgb kNoLandblock{30, 36, 48};  // no terrain record
inline constexpr Rgb kPanel{248, 248, 244};     // legend and margins
inline constexpr Rgb kInk{20, 20, 20};
inline constexpr Rgb kDensity{0, 70, 20};  // the map's placement density

inline constexpr std::size_t kObjectColours = 12;

// A placed object's colour, picked by its object id (where no picture-wide
// ranking of the objects is at hand).
[[nodiscard]] Rgb object(std::uint32_t obj_id);

// How the rank-th object of a picture (most placed first) is marked: twelve
// colours that stay apart, then the same colours again as squares,
// triangles and diamonds, so every object of a landblock has its own mark.
enum class Marker { kDisc, kSquare, kTriangle, kDiamond };
struct ObjectStyle {
  Rgb colour;
  Marker marker = Marker::kDisc;
  friend bool operator==(const ObjectStyle&, const ObjectStyle&) = default;
};
[[nodiscard]] ObjectStyle object_style(std::size_t rank);

// The rim drawn round a mark of colour `c` so it shows on any ground: light
// round dark colours, ink round light ones.
[[nodiscard]] Rgb edge(Rgb c);
// A rejected candidate's mark.
[[nodiscard]] Rgb fate(scenery_bake::ObjectFate fate);

// The diff's kinds of difference.
inline constexpr Rgb kOnlyA{220, 30, 40};
inline constexpr Rgb kOnlyB{30, 90, 230};
inline constexpr Rgb kChanged{250, 160, 0};  // raised, the common change
inline constexpr Rgb kMoved{150, 40, 170};
inline constexpr Rgb kTurned{0, 170, 170};
inline constexpr Rgb kRescaled{120, 190, 0};
inline constexpr Rgb kSame{150, 150, 150};

}  // namespace stavemoor::pictures::palette
