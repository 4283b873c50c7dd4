// The reference server's position hashes: every random draw of the placement
// is a pure function of global cell coordinates, object index and a salt, so
// no generator state advances. All integer arithmetic wraps modulo 2^32.
// Private to the engine; exposed as a header so the draws can be checked.
#pragma once

#include <bit>
#include <cstdint>

namespace stavemoor::scenery_bake::scenery_hash {

// The binary64 nearest 2.3283064e-10, a hair below 2^-32 (2^-32 itself differs).
inline constexpr double kUnitScale = std::bit_cast<double>(std::uint64_t{0x3DEFFFFFF79322D5});
// Degrees to radians: the binary32 nearest 0.0174533, widened.
inline constexpr double kDegreesToRadians = static_cast<double>(0.0174533f);

// Salt of the x offset draw.
inline constexpr std::uint32_t kSaltOffsetX = 45773;
// Salt of the y offset draw.
inline constexpr std::uint32_t kSaltOffsetY = 72719;
// Salt of the rotation draw.
inline constexpr std::uint32_t kSaltRotation = 63127;
// Salt of the scale draw.
inline constexpr std::uint32_t kSaltScale = 32593;

// Signed multipliers and offsets, kept as their two's-complement patterns.
inline constexpr std::uint32_t kMinus1109124029 = 0xBDE41C43;  // -1109124029
inline constexpr std::uint32_t kMinus187187105 = 0xF4D7C05F;   // -187187105
inline constexpr std::uint32_t kMinus1360117743 = 0xAEEE4011;  // -1360117743
inline constexpr std::uint32_t kMinus1888038839 = 0x8F76D049;  // -1888038839
inline constexpr std::uint32_t kMinus1870387557 = 0x9084269B;  // -1870387557
inline constexpr std::uint32_t kMinus402451965 = 0xE8031203;   // -402451965
inline constexpr std::uint32_t kMinus1369149221 = 0xAE6470DB;  // -1369149221

// A u32 as a number in [0, 1).
constexpr double unit(std::uint32_t v) { return static_cast<double>(v) * kUnitScale; }

// Picks the Scene of a vertex from its scene type's list.
constexpr std::uint32_t scene_choice_hash(std::uint32_t gx, std::uint32_t gy) {
  return gy * (712977289u * gx + 1813693831u) + kMinus1109124029 * gx + 2139937281u;
}

// Bit 31 set: the terrain cell is cut along the diagonal from its (x0, y0)
// corner to its (x1, y1) corner; clear: along the other diagonal.
constexpr std::uint32_t cell_split_hash(std::uint32_t gx, std::uint32_t gy) {
  return gy * (214614067u * gx + 1813693831u) + kMinus1109124029 * gx + kMinus1369149221;
}

// The draws shared by every object spawned from one vertex.
struct VertexNoise {
  std::uint32_t base = 0;
  double freq_noise = 0;  // an object is placed only when its frequency exceeds this
  std::uint32_t mul = 0;
  double quad = 0;  // picks one of four quarter turns of the object offset
};

constexpr VertexNoise vertex_noise(std::uint32_t gx, std::uint32_t gy) {
  VertexNoise n;
  n.base = 1813693831u * gy + kMinus1109124029 * gx;
  n.freq_noise = unit(n.base + 312594903u * gx * gy + kMinus187187105);
  n.mul = kMinus1360117743 * gx * gy + kMinus1888038839;
  n.quad =
      unit(1813693831u * gy + gx * (kMinus1870387557 * gy + kMinus1109124029) + kMinus402451965);
  return n;
}

// The draw of object `j` of the vertex for one salt.
constexpr double rnd(const VertexNoise& n, std::uint32_t j, std::uint32_t salt) {
  return unit(n.base + (j + salt) * n.mul);
}

}  // namespace stavemoor::scenery_bake::scenery_hash
