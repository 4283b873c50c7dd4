// Decoders for the four encodings record strings come in, after the WHATWG
// Encoding Standard. Each returns UTF-8 and never fails: malformed input
// becomes U+FFFD.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "stavemoor/common/export.h"

namespace stavemoor::dat {

STAVEMOOR_EXPORT std::string decode_windows_1252(std::span<const std::uint8_t> bytes);
// Replaces each maximal subpart of an ill-formed sequence with one U+FFFD.
STAVEMOOR_EXPORT std::string decode_utf8(std::span<const std::uint8_t> bytes);
// Unpaired surrogates and an odd trailing byte become U+FFFD.
STAVEMOOR_EXPORT std::string decode_utf16le(std::span<const std::uint8_t> bytes);
STAVEMOOR_EXPORT std::string decode_utf16be(std::span<const std::uint8_t> bytes);

// The code point a Windows-1252 byte stands for (0x81, 0x8D, 0x8F, 0x90 and
// 0x9D map to the C1 controls of the same value).
STAVEMOOR_EXPORT char32_t windows_1252_code_point(std::uint8_t byte);

// Appends `code_point` (a Unicode scalar value) to `out` as UTF-8.
STAVEMOOR_EXPORT void append_utf8(std::string& out, char32_t code_point);

}  // namespace stavemoor::dat
