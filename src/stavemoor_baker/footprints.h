// Building footprints: the ground rectangle of each building's mesh, turned by
// the building's yaw and moved to its origin, in landblock coordinates.
#pragma once

#include <span>
#include <vector>

#include "object_caches.h"
#include "stavemoor/common/math.h"
#include "stavemoor/dat/dat_database.h"
#include "stavemoor/dat/landblock.h"
#include "stavemoor/scenery_bake/placement.h"

namespace stavemoor::baker {

// The axis-aligned box of the mesh under the frame's rotation about the
// vertical axis (the quaternion's x and y are ignored). f32 arithmetic
// throughout; a NaN coordinate never replaces a bound.
scenery_bake::Rect footprint_rect(std::span<const math::Vector3> mesh,
                                  const dat::landblock::Frame& frame);

// One rectangle per building that has a mesh, in building order.
std::vector<scenery_bake::Rect> building_footprints(
    std::span<const dat::landblock::BuildInfo> buildings, MeshCache& meshes,
    const dat::DatDatabase& portal);

}  // namespace stavemoor::baker
