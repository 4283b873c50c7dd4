// The procedural scenery placement of one landblock, reproduced bit for bit.
// Pure: it never touches an archive; scenes and meshes come from the lookups.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "stavemoor/dat/file_type/region.h"
#include "stavemoor/dat/landblock.h"
#include "stavemoor/scenery_bake/placement.h"

namespace stavemoor::scenery_bake {

// The library's identity, recorded in the bake manifest.
inline constexpr std::string_view kLibraryIdentity = "stavemoor-scenery-bake/0.1.0";

// `landblock_id` is the 16-bit landblock number shifted left by 16.
std::vector<Placement> bake_landblock_impl(const dat::file_type::Region& region,
                                           const dat::landblock::CellLandblock& cell,
                                           std::uint32_t landblock_id, SceneLookup& scenes,
                                           MeshLookup& meshes, std::span<const Rect> footprints,
                                           bool strict);

}  // namespace stavemoor::scenery_bake
