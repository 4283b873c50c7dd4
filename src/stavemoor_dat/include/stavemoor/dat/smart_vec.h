// The variable-length count (1, 2 or 4 bytes, at most 30 significant bits) and
// the list of u32 it prefixes.
#pragma once

#include <cstdint>
#include <vector>

#include "stavemoor/common/export.h"
#include "stavemoor/dat/cursor.h"

namespace stavemoor::dat {

// Largest value the variable-length count can hold.
inline constexpr std::uint32_t kMaxCompressedU32 = (1u << 30) - 1;

// b0 < 0x80: b0. b0 < 0xC0: (b0 & 0x3F) << 8 | b1.
// Otherwise: (b0 & 0x3F) << 24 | b1 << 16 | the u16 that follows.
[[nodiscard]] STAVEMOOR_EXPORT DecodeResult<std::uint32_t> read_compressed_u32(Cursor& cursor);

// A compressed count, then that many u32.
[[nodiscard]] STAVEMOOR_EXPORT DecodeResult<std::vector<std::uint32_t>> read_smart_vec(
    Cursor& cursor);

}  // namespace stavemoor::dat
