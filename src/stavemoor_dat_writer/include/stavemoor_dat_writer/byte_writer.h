// Little-endian byte builder: the mirror of the read cursor, used by every encoder.
#pragma once

#include <bit>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "stavemoor/common/math.h"

namespace stavemoor::dat_writer {

// Appends values to one growing vector, lowest byte first, so the order of calls is the layout of
// the record. Signed integers and floats become unsigned words of the same width and share le(),
// while the geometry methods are fixed runs of f32. Written bytes can't be changed through this
// class, so a count must be known before the elements that follow it.
class ByteWriter {
 public:
  void u8(std::uint8_t v) { bytes_.push_back(v); }
  void u16(std::uint16_t v) { le(v); }
  void i16(std::int16_t v) { le(static_cast<std::uint16_t>(v)); }
  void u32(std::uint32_t v) { le(v); }
  void i32(std::int32_t v) { le(static_cast<std::uint32_t>(v)); }
  void u64(std::uint64_t v) { le(v); }
  void f32(float v) { le(std::bit_cast<std::uint32_t>(v)); }
  void bytes(std::span<const std::uint8_t> b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
  void zeros(std::size_t n) { bytes_.insert(bytes_.end(), n, 0); }
  // Pads with zeros to the next multiple of 4 from the first byte written.
  void align4() { zeros((4 - bytes_.size() % 4) % 4); }

  void vector3(const math::Vector3& v) {
    f32(v.x);
    f32(v.y);
    f32(v.z);
  }
  // The scalar part goes first: w, then x, y, z.
  void quaternion(const math::Quaternion& q) {
    f32(q.w);
    f32(q.x);
    f32(q.y);
    f32(q.z);
  }
  void plane(const math::Plane& p) {
    vector3(p.normal);
    f32(p.d);
  }
  void sphere(const math::Sphere& s) {
    vector3(s.center);
    f32(s.radius);
  }

  std::size_t size() const { return bytes_.size(); }
  const std::vector<std::uint8_t>& data() const { return bytes_; }
  std::vector<std::uint8_t> take() && { return std::move(bytes_); }

 private:
  template <typename T>
  void le(T v) {
    // For example, the u16 0x1234 is written as 0x34, 0x12.
    for (std::size_t i = 0; i < sizeof(T); ++i)
      bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  std::vector<std::uint8_t> bytes_;
};

}  // namespace stavemoor::dat_writer
