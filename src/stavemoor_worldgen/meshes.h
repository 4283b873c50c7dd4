// GfxObj records: meshes shaped like what they stand for (trees, rocks,
// bushes, props, building parts), 20 to 500 vertices, with polygons and both
// BSP trees as a client's models carry them.
#pragma once

#include <cstdint>

#include "stavemoor/dat/file_type/gfx_obj.h"
#include "world_plan.h"

namespace stavemoor::worldgen {

// The GfxObj with the given id (kGfxObjBase + k, k from 1 to the planned count).
dat::file_type::GfxObj make_gfx_obj(const WorldPlan& plan, std::uint32_t id);

}  // namespace stavemoor::worldgen
