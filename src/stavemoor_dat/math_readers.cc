/*
 * Reads vectors, quaternions, planes and spheres from a cursor as consecutive 32-bit floats,
 * ending at the first one that fails.
 */
#include "math_readers.h"

#include "stavemoor/common/error.h"

namespace stavemoor::dat {

DecodeResult<math::Vector3> read_vector3(Cursor& c) {
  math::Vector3 v;
  STAVEMOOR_ASSIGN_OR_RETURN(v.x, field(c.read_f32(), "x", "Vector3"));
  STAVEMOOR_ASSIGN_OR_RETURN(v.y, field(c.read_f32(), "y", "Vector3"));
  STAVEMOOR_ASSIGN_OR_RETURN(v.z, field(c.read_f32(), "z", "Vector3"));
  return v;
}

// w is stored ahead of x, y and z; another order would still decode without an error but give a
// different rotation.
DecodeResult<math::Quaternion> read_quaternion(Cursor& c) {
  math::Quaternion q;
  STAVEMOOR_ASSIGN_OR_RETURN(q.w, field(c.read_f32(), "w", "Quaternion"));
  STAVEMOOR_ASSIGN_OR_RETURN(q.x, field(c.read_f32(), "x", "Quaternion"));
  STAVEMOOR_ASSIGN_OR_RETURN(q.y, field(c.read_f32(), "y", "Quaternion"));
  STAVEMOOR_ASSIGN_OR_RETURN(q.z, field(c.read_f32(), "z", "Quaternion"));
  return q;
}

// 16 bytes: the normal's three floats, then d, both kept as read without normalizing.
DecodeResult<math::Plane> read_plane(Cursor& c) {
  math::Plane p;
  STAVEMOOR_ASSIGN_OR_RETURN(p.normal, field(read_vector3(c), "normal", "Plane"));
  STAVEMOOR_ASSIGN_OR_RETURN(p.d, field(c.read_f32(), "d", "Plane"));
  return p;
}

// Also 16 bytes, with the radius last.
DecodeResult<math::Sphere> read_sphere(Cursor& c) {
  math::Sphere s;
  STAVEMOOR_ASSIGN_OR_RETURN(s.center, field(read_vector3(c), "center", "Sphere"));
  STAVEMOOR_ASSIGN_OR_RETURN(s.radius, field(c.read_f32(), "radius", "Sphere"));
  return s;
}

}  // namespace stavemoor::dat
