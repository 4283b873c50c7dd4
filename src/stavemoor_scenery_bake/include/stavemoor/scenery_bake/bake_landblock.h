// The procedural scenery placement of one landblock, reproduced bit for bit.
// Pure: it never touches an archive; scenes and meshes come from the lookups.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "stavemoor/common/export.h"
#include "stavemoor/scenery_bake/bake_mode.h"
#include "stavemoor/scenery_bake/placement.h"
#include "stavemoor/scenery_bake/placement_observer.h"
#include "stavemoor/scenery_bake/terrain.h"

namespace stavemoor::scenery_bake {

// The library's identity, recorded in the bake manifest: its name and the
// project's version, "stavemoor-scenery-bake/0.1.0".
[[nodiscard]] STAVEMOOR_EXPORT std::string library_identity();

// `landblock_id` is the 16-bit landblock number shifted left by 16.
// `footprints` are the buildings' ground rectangles; `mode` picks the
// reference replay or the strict mode (bilinear height, slope limits).
// An `observer` hears every vertex and candidate in engine order; the
// placements are the same with or without one.
[[nodiscard]] STAVEMOOR_EXPORT std::vector<Placement> bake_landblock_impl(
    const SceneTables& tables, const LandblockTerrain& terrain, std::uint32_t landblock_id,
    SceneLookup& scenes, MeshLookup& meshes, std::span<const Rect> footprints, BakeMode mode,
    PlacementObserver* observer = nullptr);

}  // namespace stavemoor::scenery_bake
