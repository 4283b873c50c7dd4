// Decoded records turned into the placement engine's plain inputs.
#pragma once

#include "stavemoor/dat/file_type/object_desc.h"
#include "stavemoor/dat/file_type/region.h"
#include "stavemoor/dat/landblock.h"
#include "stavemoor/scenery_bake/placement.h"
#include "stavemoor/scenery_bake/terrain.h"

namespace stavemoor::baker {

// Baker's state calls this once, on the Region it keeps.
[[nodiscard]] scenery_bake::SceneTables scene_tables(const dat::file_type::Region& region);
[[nodiscard]] scenery_bake::LandblockTerrain landblock_terrain(
    const dat::landblock::CellLandblock& cell);
// SceneCache converts a Scene's records in order, so a converted object has the same index as its
// source record.
[[nodiscard]] scenery_bake::SceneObject scene_object(const dat::file_type::ObjectDesc& desc);

}  // namespace stavemoor::baker
