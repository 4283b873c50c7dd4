// Turns the --landblocks text into the ordered list of landblocks to bake:
// "@<path>" (one hex id per line), "lo..hi" (a rectangle) or one hex id.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "stavemoor_common/error.h"

namespace stavemoor::tools {

// Landblocks in bake order; duplicates are kept (a landblock listed twice is baked twice).
using LandblockList = std::vector<std::uint16_t>;

[[nodiscard]] Result<LandblockList> expand_landblock_spec(std::string_view spec);

// The list-file form on already-read text; `path` only appears in messages.
[[nodiscard]] Result<LandblockList> parse_landblock_list(std::string_view text,
                                                         std::string_view path);

// The range form "lo..hi": every landblock with x and y inside the
// rectangle, x outer, both ascending.
[[nodiscard]] Result<LandblockList> expand_landblock_range(std::string_view lo_text,
                                                           std::string_view hi_text);

}  // namespace stavemoor::tools
