// One placement with the fields of the example line of the format notes:
// an odd position, a turn, a negative zero and small indices.
#pragma once

#include <cmath>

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

}  // namespace stavemoor::testing
