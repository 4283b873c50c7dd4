// Turns the --landblocks text into the ordered list of landblocks to bake:
// "@<path>" (one hex id per line), "lo..hi" (a rectangle) or one hex id.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "stavemoor/common/error.h"

namespace stavemoor::tools {

// Landblocks in bake order; duplicates are kept (a landblock listed twice is baked twice).
using LandblockList = std::vector<std::uint16_t>;

// A rectangle of landblocks: the x and y indices of two corners, inclusive,
// with lo at or below hi in both.
struct LandblockRect {
  std::uint8_t x_lo, y_lo, x_hi, y_hi;
};

// "lo..hi" split at the first "..", each end a hexadecimal landblock id
// (`parse_hex_u32`, at most 0xFFFF), hi dominating lo in x and y. Messages
// about the corners name `option`, the option the text came from.
[[nodiscard]] Result<LandblockRect> parse_landblock_rect(std::string_view text,
                                                         std::string_view option);

// Trims `spec` (Unicode white space), then reads it as "@<path>", as "lo..hi"
// (split at the first ".."), or as a single id, in that order of tests.
[[nodiscard]] Result<LandblockList> expand_landblock_spec(std::string_view spec);

}  // namespace stavemoor::tools
