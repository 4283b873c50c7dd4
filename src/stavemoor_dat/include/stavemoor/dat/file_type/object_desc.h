// One scenery object description of a Scene: which model, where in the cell,
// how often, and the ranges of offset, rotation, scale and slope. 76 bytes.
#pragma once

#include <cstdint>

#include "stavemoor/common/export.h"
#include "stavemoor/dat/cursor.h"
#include "stavemoor/dat/graphics.h"

namespace stavemoor::dat::file_type {

struct STAVEMOOR_EXPORT ObjectDesc {
  std::uint32_t obj_id = 0;
  graphics::Frame anchor;
  float frequency = 0;
  float offset_range_x = 0;
  float offset_range_y = 0;
  float min_scale = 0;
  float max_scale = 0;
  float max_rotation = 0;  // degrees
  float min_slope = 0;     // radians, strict mode only
  float max_slope = 0;
  std::uint32_t extra_a = 0;
  std::uint32_t extra_b = 0;
  std::uint32_t not_scenery = 0;
  friend bool operator==(const ObjectDesc&, const ObjectDesc&) = default;

  static constexpr std::uint64_t kSize = 76;
  [[nodiscard]] static DecodeResult<ObjectDesc> read(Cursor& cursor);
};

}  // namespace stavemoor::dat::file_type
