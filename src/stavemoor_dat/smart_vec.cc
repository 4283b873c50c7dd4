/*
 * Reads lists of u32 values behind a count stored in one, two or four bytes.
 */
#include "stavemoor/dat/smart_vec.h"

#include "stavemoor/common/error.h"
#include "utils.h"

namespace stavemoor::dat {

DecodeResult<std::uint32_t> read_compressed_u32(Cursor& c) {
  STAVEMOOR_ASSIGN_OR_RETURN(const std::uint32_t b0, c.read_u8());
  // The top bits of the first byte select the length: 81 02 gives 0x0102 = 258, while a first byte
  // from 0xC0 up starts a four-byte, 30-bit value.
  if (b0 < 0x80) return b0;
  STAVEMOOR_ASSIGN_OR_RETURN(const std::uint32_t b1, c.read_u8());
  if (b0 < 0xC0) return (b0 & 0x3F) << 8 | b1;
  STAVEMOOR_ASSIGN_OR_RETURN(const std::uint32_t low, c.read_u16());
  return (b0 & 0x3F) << 24 | b1 << 16 | low;
}

DecodeResult<std::vector<std::uint32_t>> read_smart_vec(Cursor& c) {
  STAVEMOOR_ASSIGN_OR_RETURN(const std::uint32_t count, read_compressed_u32(c));
  return read_list(c, count, 4, [](Cursor& in) { return in.read_u32(); });
}

}  // namespace stavemoor::dat
