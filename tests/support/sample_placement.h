// Placements for tests: one with the fields of the example line of the format
// notes (an odd position, a turn, a negative zero, small indices), and plain
// ones where a test needs only a place.
#pragma once

#include <cmath>
#include <cstdint>

#include "stavemoor/scenery_bake/placement.h"

namespace stavemoor::testing {

inline scenery_bake::Placement sample_placement() {
  scenery_bake::Placement p;
  p.obj_id = 0x02000F5A;
  p.x = 31.40625f;
  p.y = 101.25f;
  p.z = 54.0f;
  p.qw = std::cos(0.39269908f);
  p.qx = -0.0f;
  p.qy = 0.0f;
  p.qz = std::sin(0.39269908f);
  p.scale = 1.0f;
  p.source_cell_x = 1;
  p.source_cell_y = 4;
  p.source_obj_idx = 0;
  return p;
}

// A placement of object 0x01000001 at (x, y), height 50, unturned, from
// vertex (vertex_x, 2) and object index `index`.
inline scenery_bake::Placement placement_at(float x, float y, std::uint32_t vertex_x = 1,
                                            std::uint32_t index = 0) {
  return {.obj_id = 0x01000001,
          .x = x,
          .y = y,
          .z = 50,
          .qw = 1,
          .qx = 0,
          .qy = 0,
          .qz = 0,
          .scale = 1,
          .source_cell_x = vertex_x,
          .source_cell_y = 2,
          .source_obj_idx = index};
}

}  // namespace stavemoor::testing
