// The JSON forms of the values the inspect and explain outputs share: f32
// numbers in their shortest round-trip form, ids as "0x..." strings. Readers
// throw nlohmann::json exceptions on a wrong shape; callers turn those into
// errors at their boundary.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "stavemoor/common/export.h"

namespace stavemoor::record_json {

// Objects keep their keys in the order they were written.
using Json = nlohmann::ordered_json;

// A finite f32 as the shortest decimal that reads back to the same bits
// (held as the double nearest to that decimal, which dump_json prints as
// that decimal); a NaN or an infinity as the string of its bits, "0x7FC00000".
[[nodiscard]] STAVEMOOR_EXPORT Json f32_json(float value);
// Reads either form back to the exact bits.
[[nodiscard]] STAVEMOOR_EXPORT float f32_from_json(const Json& json);

// The text of `json`: on one line, or indented by two spaces per level.
// Like Json::dump, except that numbers with a fraction are written in the
// shortest form that reads back to the same double (std::to_chars), with
// ".0" added to whole values so they stay floats; nlohmann's own printer is
// not always shortest (it wrote 7.967344000000001e-38 for the f32
// 7.967344e-38). Non-finite doubles are null.
[[nodiscard]] STAVEMOOR_EXPORT std::string dump_json(const Json& json, bool pretty = false);

// "0x" and eight (or, for 16-bit values, four) upper-case hex digits.
[[nodiscard]] STAVEMOOR_EXPORT Json hex32_json(std::uint32_t value);
[[nodiscard]] STAVEMOOR_EXPORT Json hex16_json(std::uint16_t value);
// Reads "0x" and hex digits; throws when the text is not that or the value
// does not fit.
[[nodiscard]] STAVEMOOR_EXPORT std::uint32_t hex32_from_json(const Json& json);
[[nodiscard]] STAVEMOOR_EXPORT std::uint16_t hex16_from_json(const Json& json);

}  // namespace stavemoor::record_json
