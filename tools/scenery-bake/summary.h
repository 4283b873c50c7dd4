// The run's last line on stderr: how many landblocks were baked and skipped,
// and how the placement counts are spread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace stavemoor::tools {

struct Distribution {
  std::uint64_t min = 0;
  std::uint64_t p50 = 0;  // index n / 2 of the sorted counts
  std::uint64_t max = 0;
  std::uint64_t total = 0;
  std::uint64_t nonzero_lbs = 0;
  friend bool operator==(const Distribution&, const Distribution&) = default;
};

// Nothing for no counts; the caller's counts are left as they are.
[[nodiscard]] std::optional<Distribution> distribution_summary(
    std::span<const std::uint64_t> counts);

// The final "scenery-bake done: ..." line, line feed included; the short form
// when nothing was baked.
[[nodiscard]] std::string format_summary(std::uint64_t baked, std::uint64_t skipped,
                                         const std::optional<Distribution>& distribution);

}  // namespace stavemoor::tools
