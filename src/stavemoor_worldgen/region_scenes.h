// The Region record (land heights, calendar, sky, sound, scene types and the
// 32 terrain types) and the Scene records its scene types name.
#pragma once

#include <cstdint>

#include "stavemoor/dat/file_type/region.h"
#include "stavemoor/dat/file_type/scene.h"
#include "world_plan.h"

namespace stavemoor::worldgen {

dat::file_type::Region make_region(const WorldPlan& plan);

// The Scene with the given id (kSceneBase + k, k from 1 to the planned count).
dat::file_type::Scene make_scene(const WorldPlan& plan, std::uint32_t id);

}  // namespace stavemoor::worldgen
