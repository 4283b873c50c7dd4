// Float-to-integer conversions with defined results for every input. A plain
// cast of an out-of-range value is undefined behaviour in C++; the placement
// arithmetic needs truncation toward zero that saturates, with NaN giving 0.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

// Every float operation must round to its own width (SSE arithmetic, no x87
// excess precision), or the placement arithmetic stops being reproducible.
static_assert(FLT_EVAL_METHOD == 0, "float expressions must be evaluated in their own type");

namespace stavemoor {

// Truncates toward zero; NaN -> 0; below the range -> min; above -> max.
template <typename Int, typename Float>
constexpr Int saturating_cast(Float value) {
  static_assert(std::numeric_limits<Int>::is_integer);
  if (std::isnan(value)) return 0;
  // Compare in the float type: the limits are powers of two (or one less),
  // and `2^bits` is exactly representable.
  // NOLINTBEGIN(bugprone-integer-division): 2^(bits-1), exact
  constexpr Float kUpperExclusive =
      static_cast<Float>(std::numeric_limits<Int>::max() / 2 + 1) * Float(2);
  // NOLINTEND(bugprone-integer-division)
  constexpr Float kLower = static_cast<Float>(std::numeric_limits<Int>::min());
  if (value >= kUpperExclusive) return std::numeric_limits<Int>::max();
  if (value <= kLower) return std::numeric_limits<Int>::min();
  return static_cast<Int>(value);
}

}  // namespace stavemoor
