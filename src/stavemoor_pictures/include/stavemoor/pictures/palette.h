// The colours of every picture of a bake, so the preview, the map, the diff
// and their legends agree.
#pragma once

#include <cstdint>
#include <string_view>

#include "stavemoor/common/export.h"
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
[[nodiscard]] STAVEMOOR_EXPORT Rgb terrain(std::uint32_t type, std::string_view name);

inline constexpr Rgb kRoad{235, 150, 60};
inline constexpr Rgb kBuilding{90, 90, 102};
inline constexpr Rgb kBuildingEdge{30, 30, 36};
inline constexpr Rgb kNoLandblock{30, 36, 48};  // no terrain record
inline constexpr Rgb kPanel{248, 248, 244};     // legend and margins
inline constexpr Rgb kInk{20, 20, 20};
inline constexpr Rgb kDensity{0, 70, 20};       // the map's placement density

// A placed object's marker, picked by its object id.
[[nodiscard]] STAVEMOOR_EXPORT Rgb object(std::uint32_t obj_id);
// A rejected candidate's mark.
[[nodiscard]] STAVEMOOR_EXPORT Rgb fate(scenery_bake::ObjectFate fate);

// The diff's kinds of difference.
inline constexpr Rgb kOnlyA{220, 30, 40};
inline constexpr Rgb kOnlyB{30, 90, 230};
inline constexpr Rgb kChanged{250, 160, 0};
inline constexpr Rgb kSame{150, 150, 150};

}  // namespace stavemoor::pictures::palette
