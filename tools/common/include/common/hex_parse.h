// The command's number readers: `parse_hex_u32` for record and landblock ids,
// and the strict decimal reader behind --throttle-ms.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "stavemoor/common/error.h"

namespace stavemoor::tools {

// Unsigned integer in `radix` (10 or 16): an optional single leading "+",
// then digits only, value at most `max`. The error is one of the causes
// "cannot parse integer from empty string", "invalid digit found in string",
// "number too large to fit in target type"; the first fault from the left wins.
[[nodiscard]] std::expected<std::uint64_t, std::string_view> parse_unsigned(std::string_view digits,
                                                                            unsigned radix,
                                                                            std::uint64_t max);

// Trims Unicode white space, strips leading "0x" repeatedly and then "0X"
// repeatedly, and reads the rest as hexadecimal. Errors read
// "parse hex u32 `<trimmed text>`" caused by the number error.
[[nodiscard]] Result<std::uint32_t> parse_hex_u32(std::string_view text);

}  // namespace stavemoor::tools
