/*
 * Copies bytes out at the cursor and moves its position forward, by a given count or to the next
 * 4-byte boundary.
 */
#include "stavemoor/dat/cursor.h"

namespace stavemoor::dat {

DecodeResult<std::vector<std::uint8_t>> Cursor::read_byte_list(std::size_t n) {
  auto bytes = read_bytes(n, DecodeError::kNotEnoughBytes);
  if (!bytes) return std::unexpected(std::move(bytes).error());
  return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

DecodeResult<void> Cursor::skip(std::uint64_t n) {
  // Keeps the sum from wrapping round; the end of the data is not checked here.
  if (n > UINT64_MAX - position_) return std::unexpected(DecodeError::io());
  position_ += n;
  return {};
}

DecodeResult<void> Cursor::align4() {
  // Position 5 gives a pad of 3; at position 8 the outer remainder turns 4 into 0.
  std::uint64_t pad = (4 - position_ % 4) % 4;
  return skip(pad);
}

}  // namespace stavemoor::dat
