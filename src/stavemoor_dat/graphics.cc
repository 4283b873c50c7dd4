/*
 * Decodes a Frame, origin first and then orientation; if either read fails, the error is returned
 * instead of a partial Frame.
 */
#include "stavemoor/dat/graphics.h"

#include "math_readers.h"
#include "stavemoor/common/error.h"

namespace stavemoor::dat::graphics {

DecodeResult<Frame> Frame::read(Cursor& c) {
  Frame f;
  STAVEMOOR_ASSIGN_OR_RETURN(f.origin, field(read_vector3(c), "origin", "Frame"));
  STAVEMOOR_ASSIGN_OR_RETURN(f.orientation, field(read_quaternion(c), "orientation", "Frame"));
  return f;
}

}  // namespace stavemoor::dat::graphics
