// Math records shared by many DAT records. All components are f32, stored
// exactly as read: quaternions are not normalised and NaN passes through.
#pragma once

namespace stavemoor::math {

struct Vector3 {
  float x = 0, y = 0, z = 0;
  friend bool operator==(const Vector3&, const Vector3&) = default;
};

// Scalar part first, as stored in the file.
struct Quaternion {
  float w = 0, x = 0, y = 0, z = 0;
  friend bool operator==(const Quaternion&, const Quaternion&) = default;
};

struct Plane {
  Vector3 normal;
  float d = 0;
  friend bool operator==(const Plane&, const Plane&) = default;
};

struct Sphere {
  Vector3 center;
  float radius = 0;
  friend bool operator==(const Sphere&, const Sphere&) = default;
};

}  // namespace stavemoor::math
