// Readers of the shared math records, each field wrapped in its context line.
#pragma once

#include "stavemoor/common/math.h"
#include "stavemoor/dat/cursor.h"

namespace stavemoor::dat {

[[nodiscard]] DecodeResult<math::Vector3> read_vector3(Cursor& cursor);
[[nodiscard]] DecodeResult<math::Quaternion> read_quaternion(Cursor& cursor);  // w, x, y, z
[[nodiscard]] DecodeResult<math::Plane> read_plane(Cursor& cursor);
[[nodiscard]] DecodeResult<math::Sphere> read_sphere(Cursor& cursor);

}  // namespace stavemoor::dat
