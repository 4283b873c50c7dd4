// The procedural scenery placement of one landblock, reproduced bit for bit.
// Pure: it never touches an archive; scenes and meshes come from the lookups.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "stavemoor/common/export.h"
#include "stavemoor/scenery_bake/placement.h"
#include "stavemoor/scenery_bake/placement_observer.h"
#include "stavemoor/scenery_bake/terrain.h"

namespace stavemoor::scenery_bake {

// The library's identity, recorded in the bake manifest.
inline constexpr std::string_view kLibraryIdentity = "stavemoor-scenery-bake/0.1.0";

// `landblock_id` is the 16-bit landblock number shifted left by 16.
// `footprints` are the buildings' ground rectangles; `strict` selects the
// strict mode (bilinear height, slope limits) over the reference replay.
// An `observer` hears every vertex and candidate in engine order; the
// placements are the same with or without one.
[[nodiscard]] STAVEMOOR_EXPORT std::vector<Placement> bake_landblock_impl(
    const SceneTables& tables, const LandblockTerrain& terrain, std::uint32_t landblock_id,
    SceneLookup& scenes, MeshLookup& meshes, std::span<const Rect> footprints, bool strict,
    PlacementObserver* observer = nullptr);

}  // namespace stavemoor::scenery_bake
