// The system's frame (x east, y north, z up) in glTF's (right-handed, Y up,
// metres): (x, y, z) -> (x, z, -y), a rotation, so turns keep their sense.
// Only negation is done to a value, so every float keeps its bits.
#pragma once

#include <array>
#include <cstdint>

#include "stavemoor/common/math.h"

namespace stavemoor::exports::gltf {

using Vec3 = std::array<float, 3>;
using Quat = std::array<float, 4>;  // glTF order: x, y, z, w

inline Vec3 to_gltf(float x, float y, float z) { return {x, z, -y}; }
inline Vec3 to_gltf(const math::Vector3& v) { return to_gltf(v.x, v.y, v.z); }
inline Quat to_gltf_rotation(float qw, float qx, float qy, float qz) { return {qx, qz, -qy, qw}; }
inline Quat to_gltf_rotation(const math::Quaternion& q) {
  return to_gltf_rotation(q.w, q.x, q.y, q.z);
}

// A landblock's side, and the glTF translation of its south-west corner:
// whole metres, exact in float for every landblock.
inline constexpr float kLandblockMetres = 192.0f;
inline Vec3 landblock_origin(std::uint16_t landblock) {
  return to_gltf(kLandblockMetres * static_cast<float>(landblock >> 8),
                 kLandblockMetres * static_cast<float>(landblock & 0xFF), 0.0f);
}

}  // namespace stavemoor::exports::gltf
