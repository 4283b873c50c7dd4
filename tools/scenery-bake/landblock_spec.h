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

// Trims `spec` (Unicode white space), then reads it as "@<path>", as "lo..hi"
// (split at the first ".."), or as a single id, in that order of tests.
[[nodiscard]] Result<LandblockList> expand_landblock_spec(std::string_view spec);

}  // namespace stavemoor::tools
