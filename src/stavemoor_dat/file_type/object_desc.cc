/*
 * Decodes one object description of fixed field order: an id, a frame, eight floats and three
 * words.
 */
#include "stavemoor/dat/file_type/object_desc.h"

#include "stavemoor/common/error.h"

namespace stavemoor::dat::file_type {

DecodeResult<ObjectDesc> ObjectDesc::read(Cursor& c) {
  ObjectDesc d;
  STAVEMOOR_ASSIGN_OR_RETURN(d.obj_id, c.read_u32());
  STAVEMOOR_ASSIGN_OR_RETURN(d.anchor, graphics::Frame::read(c));
  // The order of this list is the file order of the eight floats, 32 bytes in all, so reordering
  // it would silently swap values.
  for (float* value : {&d.frequency, &d.offset_range_x, &d.offset_range_y, &d.min_scale,
                       &d.max_scale, &d.max_rotation, &d.min_slope, &d.max_slope}) {
    STAVEMOOR_ASSIGN_OR_RETURN(*value, c.read_f32());
  }
  STAVEMOOR_ASSIGN_OR_RETURN(d.extra_a, c.read_u32());
  STAVEMOOR_ASSIGN_OR_RETURN(d.extra_b, c.read_u32());
  STAVEMOOR_ASSIGN_OR_RETURN(d.not_scenery, c.read_u32());
  return d;
}

}  // namespace stavemoor::dat::file_type
