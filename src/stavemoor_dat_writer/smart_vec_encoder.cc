/*
 * Writes a count in one, two or four bytes, with the top bits of the first byte telling the forms
 * apart, and uses it to prefix a list of plain u32 values.
 */
#include "stavemoor_dat_writer/smart_vec_encoder.h"

#include <fmt/format.h>

#include "stavemoor/dat/smart_vec.h"

namespace stavemoor::dat_writer {

Result<void> write_compressed_u32(ByteWriter& out, std::uint32_t value) {
  if (value > dat::kMaxCompressedU32)
    return std::unexpected(
        Error(fmt::format("{} does not fit a compressed count (at most 30 bits)", value)));
  if (value < 0x80) {
    out.u8(static_cast<std::uint8_t>(value));
  } else if (value < 0x4000) {
    // Below 0x4000 the high byte stays under 0x40, leaving two bits for the tag: 0x1234 becomes
    // 0x92, 0x34.
    out.u8(static_cast<std::uint8_t>(0x80 | value >> 8));
    out.u8(static_cast<std::uint8_t>(value));
  } else {
    out.u8(static_cast<std::uint8_t>(0xC0 | value >> 24));
    out.u8(static_cast<std::uint8_t>(value >> 16));
    out.u16(static_cast<std::uint16_t>(value));
  }
  return {};
}

Result<void> write_smart_vec(ByteWriter& out, std::span<const std::uint32_t> values) {
  // Tested at full width, since the cast below could wrap a huge size to a small count.
  if (values.size() > dat::kMaxCompressedU32)
    return std::unexpected(Error(fmt::format("a list of {} values is too long", values.size())));
  STAVEMOOR_RETURN_IF_ERROR(write_compressed_u32(out, static_cast<std::uint32_t>(values.size())));
  for (std::uint32_t v : values) out.u32(v);
  return {};
}

}  // namespace stavemoor::dat_writer
