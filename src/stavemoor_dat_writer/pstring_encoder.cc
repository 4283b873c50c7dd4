/*
 * Encodes a text in one of two forms and writes it behind its byte length. The input is first
 * checked as UTF-8, then converted character by character to Windows-1252; if that fails, the
 * original bytes are used behind a marker. The whole form is built in a local vector, so the
 * writer is touched only once nothing can fail.
 */
#include "stavemoor_dat_writer/pstring_encoder.h"

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "stavemoor/dat/text_encoding.h"

namespace stavemoor::dat_writer {
namespace {

constexpr std::uint8_t kUtf8Marker[] = {0xEF, 0xBB, 0xBF};

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Next code point of valid UTF-8 starting at `i`; advances `i` past it.
char32_t next_code_point(std::string_view utf8, std::size_t& i) {
  const auto lead = static_cast<std::uint8_t>(utf8[i++]);
  const int trail = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
  // The mask keeps the lead byte's payload bits, and each trailing byte adds six. For 0xE2 0x82
  // 0xAC, trail is 2 and the mask 0x0F, giving 0x2, then 0x82, then 0x20AC.
  char32_t cp = trail == 0 ? lead : lead & (0x3F >> trail);
  for (int k = 0; k < trail; ++k) cp = (cp << 6) | (static_cast<std::uint8_t>(utf8[i++]) & 0x3F);
  return cp;
}

// Outside 0x80 to 0x9F the byte equals the code point. Inside that range the table is searched in
// reverse, so U+20AC becomes 0x80.
std::optional<std::uint8_t> windows_1252_byte(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<std::uint8_t>(cp);
  for (int b = 0x80; b <= 0x9F; ++b) {
    if (dat::windows_1252_code_point(static_cast<std::uint8_t>(b)) == cp)
      return static_cast<std::uint8_t>(b);
  }
  return std::nullopt;
}

// The Windows-1252 form of valid UTF-8 text, if every character has a byte and
// the bytes cannot be mistaken for one of the markers the reader looks for.
std::optional<std::vector<std::uint8_t>> as_windows_1252(std::string_view utf8) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < utf8.size();) {
    auto byte = windows_1252_byte(next_code_point(utf8, i));
    if (!byte) return std::nullopt;
    out.push_back(*byte);
  }
  auto starts = [&](std::initializer_list<std::uint8_t> m) {
    return out.size() >= 2 && out.size() >= m.size() && std::equal(m.begin(), m.end(), out.begin());
  };
  // A text starting with U+00FF U+00FE would narrow to 0xFF 0xFE and be taken for a marker, so it
  // goes out as UTF-8 instead.
  if (starts({0xEF, 0xBB, 0xBF}) || starts({0xFF, 0xFE}) || starts({0xFE, 0xFF}))
    return std::nullopt;
  return out;
}

}  // namespace

Result<void> write_pstring16(ByteWriter& out, std::string_view utf8) {
  // next_code_point depends on this check: it reads as many trailing bytes as the lead byte
  // announces.
  if (dat::decode_utf8(as_bytes(utf8)) != utf8)
    return std::unexpected(Error("text is not valid UTF-8"));
  std::vector<std::uint8_t> bytes;
  if (auto narrow = as_windows_1252(utf8)) {
    bytes = std::move(*narrow);
  } else {
    bytes.assign(std::begin(kUtf8Marker), std::end(kUtf8Marker));
    bytes.insert(bytes.end(), utf8.begin(), utf8.end());
  }
  // The marker counts towards the length, so the UTF-8 form holds at most 65532 bytes of text.
  if (bytes.size() > UINT16_MAX) {
    return std::unexpected(
        Error(fmt::format("text of {} bytes does not fit a 16-bit length", bytes.size())));
  }
  out.u16(static_cast<std::uint16_t>(bytes.size()));
  out.bytes(bytes);
  return {};
}

}  // namespace stavemoor::dat_writer
