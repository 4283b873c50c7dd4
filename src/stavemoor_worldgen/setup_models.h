// SetupModel records: multi-part models (buildings of several wall and roof
// parts, trees and rock piles of a few meshes) with the placement frames,
// hooks, spheres and lights a client's models carry.
#pragma once

#include <cstdint>

#include "stavemoor/dat/file_type/setup_model.h"
#include "world_plan.h"

namespace stavemoor::worldgen {

// The SetupModel with the given id (kSetupModelBase + k, k from 1 to the planned count).
dat::file_type::SetupModel make_setup_model(const WorldPlan& plan, std::uint32_t id);

}  // namespace stavemoor::worldgen
