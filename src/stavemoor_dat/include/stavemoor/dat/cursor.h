// The one reader of raw record bytes: a bounds-checked, little-endian cursor.
// Moving the position past the end is allowed; only a read there fails.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <vector>

#include "stavemoor/common/export.h"
#include "stavemoor/dat/decode_error.h"

namespace stavemoor::dat {

class STAVEMOOR_EXPORT Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint64_t position() const { return position_; }
  std::size_t size() const { return bytes_.size(); }
  // Bytes left to read (0 once the position is at or past the end).
  std::size_t remaining() const {
    return position_ >= bytes_.size() ? 0 : bytes_.size() - static_cast<std::size_t>(position_);
  }

  [[nodiscard]] DecodeResult<std::uint8_t> read_u8() { return read_le<std::uint8_t>(); }
  [[nodiscard]] DecodeResult<std::uint16_t> read_u16() { return read_le<std::uint16_t>(); }
  [[nodiscard]] DecodeResult<std::int16_t> read_i16() { return read_le<std::int16_t>(); }
  [[nodiscard]] DecodeResult<std::uint32_t> read_u32() { return read_le<std::uint32_t>(); }
  [[nodiscard]] DecodeResult<std::int32_t> read_i32() { return read_le<std::int32_t>(); }
  [[nodiscard]] DecodeResult<std::uint64_t> read_u64() { return read_le<std::uint64_t>(); }
  [[nodiscard]] DecodeResult<float> read_f32() {
    auto bits = read_le<std::uint32_t>();
    if (!bits) return std::unexpected(std::move(bits).error());
    return std::bit_cast<float>(*bits);
  }

  // Exactly n bytes, a view into the record ("failed to fill whole buffer" when short).
  [[nodiscard]] DecodeResult<std::span<const std::uint8_t>> read_bytes(
      std::size_t n, std::string_view short_text = DecodeError::kFillBuffer) {
    if (n > remaining()) [[unlikely]]
      return std::unexpected(DecodeError::end_of_data(short_text));
    const auto out = bytes_.subspan(static_cast<std::size_t>(position_), n);
    position_ += n;
    return out;
  }

  // A counted list of bytes read in one piece ("not enough bytes in reader" when short).
  [[nodiscard]] DecodeResult<std::vector<std::uint8_t>> read_byte_list(std::size_t n);

  // Moves the position forward by n (may pass the end; fails only on overflow).
  [[nodiscard]] DecodeResult<void> skip(std::uint64_t n);

  // Moves up to the next multiple of 4 from the record's first byte.
  [[nodiscard]] DecodeResult<void> align4();

  // True when `count` elements of at least `min_element_size` bytes each could
  // still be read. Decoders call this before reserving memory for a declared count.
  bool can_hold(std::uint64_t count, std::uint64_t min_element_size) const {
    return min_element_size == 0 || count <= remaining() / min_element_size;
  }

 private:
  // Inline and branch-light: record decoding is a long run of these reads.
  template <typename T>
  [[nodiscard]] DecodeResult<T> read_le() {
    using Unsigned = std::make_unsigned_t<T>;
    if (sizeof(T) > remaining()) [[unlikely]]
      return std::unexpected(DecodeError::end_of_data());
    Unsigned value;
    std::memcpy(&value, bytes_.data() + position_, sizeof(T));
    if constexpr (std::endian::native == std::endian::big) value = std::byteswap(value);
    position_ += sizeof(T);
    return static_cast<T>(value);
  }

  std::span<const std::uint8_t> bytes_;
  std::uint64_t position_ = 0;
};

}  // namespace stavemoor::dat
