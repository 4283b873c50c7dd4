/*
 * Reads length-prefixed text: the length comes first, then that many bytes, whose leading marker
 * selects the decoder. Only the reads can fail, since the decoders replace malformed input.
 */
#include "utils.h"

#include "stavemoor/common/error.h"
#include "stavemoor/dat/text_encoding.h"

namespace stavemoor::dat {
namespace {

bool starts_with(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

std::string decode_text(std::span<const std::uint8_t> bytes) {
  if (bytes.size() == 1) return decode_windows_1252(bytes);
  // The marker is cut off before decoding, so it does not show up in the text.
  if (starts_with(bytes, {0xEF, 0xBB, 0xBF})) return decode_utf8(bytes.subspan(3));
  if (starts_with(bytes, {0xFF, 0xFE})) return decode_utf16le(bytes.subspan(2));
  if (starts_with(bytes, {0xFE, 0xFF})) return decode_utf16be(bytes.subspan(2));
  return decode_windows_1252(bytes);
}

// An unsupported width fails before anything is read, leaving the cursor in place.
DecodeResult<std::uint32_t> read_length(Cursor& cursor, int width) {
  switch (width) {
    case 1:
      return cursor.read_u8();
    case 2:
      return cursor.read_u16();
    case 4:
      return cursor.read_u32();
    default:
      return std::unexpected(
          DecodeError::assertion("Unsupported PString length size", cursor.position()));
  }
}

}  // namespace

DecodeResult<std::string> read_pstring(Cursor& cursor, int width) {
  STAVEMOOR_ASSIGN_OR_RETURN(const std::uint32_t length, read_length(cursor, width));
  if (length == 0) return std::string();
  STAVEMOOR_ASSIGN_OR_RETURN(const auto bytes, cursor.read_bytes(length));
  return decode_text(bytes);
}

DecodeResult<std::string> read_pstring16_aligned(Cursor& cursor) {
  STAVEMOOR_ASSIGN_OR_RETURN(std::string text, read_pstring(cursor, 2));
  // Needed after an empty text too, because its two length bytes have already moved the cursor.
  STAVEMOOR_RETURN_IF_ERROR(cursor.align4());
  return text;
}

}  // namespace stavemoor::dat
