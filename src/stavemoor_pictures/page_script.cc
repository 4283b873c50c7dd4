/*
 * Fills the landblock side into a script's placeholders in one left-to-right pass.
 */
#include "page_script.h"

#include <fmt/format.h>

#include "stavemoor/scenery_bake/terrain.h"

namespace stavemoor::pictures {

std::string page_script(std::string_view script) {
  constexpr std::string_view kSide = "@LANDBLOCK_METRES@";
  const std::string side = fmt::format("{}", scenery_bake::kLandblockSide);
  std::string out;
  for (std::size_t at = 0;;) {
    const std::size_t found = script.find(kSide, at);
    // After the last placeholder found is npos, and substr cuts the oversized length to what
    // remains.
    out.append(script.substr(at, found - at));
    if (found == std::string_view::npos) return out;
    out += side;
    at = found + kSide.size();
  }
}

}  // namespace stavemoor::pictures
