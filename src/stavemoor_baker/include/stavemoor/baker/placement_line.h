// One placement as a line of a placement file, and the strict reader of such
// lines. A line is one JSON object with the keys always in this order and no
// spaces:
//   {"obj_id":"0x02000F5A","x":31.406250,"y":101.250000,"z":54.000000,
//    "qw":0.923880,"qx":0.000000,"qy":0.000000,"qz":0.382683,"scale":1.000000,
//    "source_cell_x":1,"source_cell_y":4,"source_obj_idx":0}
// followed by a line feed. f32 fields have exactly six decimals, rounded half
// to even from the float's exact value; an exact zero of either sign is
// "0.000000"; NaN and infinities are `null`.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "stavemoor/common/error.h"
#include "stavemoor/common/export.h"
#include "stavemoor/scenery_bake/placement.h"

namespace stavemoor::baker {

// The longest f32 field: a sign, 39 digits, the point and six decimals.
inline constexpr std::size_t kMaxFixed6 = 1 + 39 + 1 + 6;
// Keys 152 bytes, eight f32 fields, three u32 of at most 10 digits.
inline constexpr std::size_t kMaxPlacementLine = 152 + 8 * kMaxFixed6 + 3 * 10;
// The shortest line, line feed included: every f32 field `null`, every u32
// field one digit. Readers size their buffers from it.
inline constexpr std::size_t kMinPlacementLine = 159;

// An f32 field's text.
[[nodiscard]] STAVEMOOR_EXPORT std::string format_fixed6(float value);

// The line, line feed included.
[[nodiscard]] STAVEMOOR_EXPORT std::string format_placement_line(
    const scenery_bake::Placement& placement);

// The placement file's text of these placements: their lines in order.
[[nodiscard]] STAVEMOOR_EXPORT std::string format_placement_lines(
    std::span<const scenery_bake::Placement> placements);
// The same into `text`, which keeps its room for the next call.
STAVEMOOR_EXPORT void format_placement_lines_into(
    std::span<const scenery_bake::Placement> placements, std::string& text);

// Writes the line (line feed included) at `out`, which must have room for
// kMaxPlacementLine bytes, and returns its end: for writers that fill their
// own buffers.
STAVEMOOR_EXPORT char* put_placement_line(char* out, const scenery_bake::Placement& placement);

// Reads one line (without its line feed) exactly as the writer writes it:
// any other spelling of the same numbers is refused. A field that was
// rounded when written reads as the float nearest to its text; `null` reads
// as NaN, "-0.000000" as -0.0.
[[nodiscard]] STAVEMOOR_EXPORT Result<scenery_bake::Placement> parse_placement_line(
    std::string_view line);

// Every line of a placement file's text, each ending in a line feed; an
// error names the 1-based line.
[[nodiscard]] STAVEMOOR_EXPORT Result<std::vector<scenery_bake::Placement>> parse_placement_lines(
    std::string_view text);

}  // namespace stavemoor::baker
