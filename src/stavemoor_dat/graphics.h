// Records of the graphics module shared by several record types.
#pragma once

#include "stavemoor_common/math.h"
#include "stavemoor_dat/cursor.h"

namespace stavemoor::dat::graphics {

// Position and orientation (used by SetupModel, its placements, lights and
// locations, and by ObjectDesc). 28 bytes: origin then orientation.
struct Frame {
  math::Vector3 origin;
  math::Quaternion orientation;
  friend bool operator==(const Frame&, const Frame&) = default;

  static DecodeResult<Frame> read(Cursor& cursor);
};

}  // namespace stavemoor::dat::graphics
