/*
 * Reduces the placement counts to their spread and formats the closing line, where a missing
 * distribution selects the short form.
 */
#include "summary.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace stavemoor::tools {

std::optional<Distribution> distribution_summary(std::span<const std::uint64_t> counts) {
  if (counts.empty()) return std::nullopt;
  // Sorting needs a copy because the span is read-only.
  std::vector<std::uint64_t> sorted(counts.begin(), counts.end());
  std::sort(sorted.begin(), sorted.end());
  Distribution d;
  d.min = sorted.front();
  // For an even number this is the upper middle count: 0, 2, 5, 9 gives index 2, so 5, with no
  // averaging.
  d.p50 = sorted[sorted.size() / 2];
  d.max = sorted.back();
  for (const std::uint64_t count : sorted) {
    d.total += count;
    if (count > 0) ++d.nonzero_lbs;
  }
  return d;
}

std::string format_summary(std::uint64_t baked, std::uint64_t skipped,
                           const std::optional<Distribution>& d) {
  if (!d) return fmt::format("scenery-bake done: {} LBs baked, {} skipped\n", baked, skipped);
  return fmt::format(
      "scenery-bake done: {} LBs baked, {} skipped, placements min/p50/max={}/{}/{} total={} "
      "nonzero_lbs={}\n",
      baked, skipped, d->min, d->p50, d->max, d->total, d->nonzero_lbs);
}

}  // namespace stavemoor::tools
