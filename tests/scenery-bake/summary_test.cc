// What the command says of its run: the summary line (the distribution of
// placements per landblock, long and short) and the manifest's tool line.
#include "summary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "cli.h"

namespace stavemoor::tools {
namespace {

using ::testing::ElementsAre;

TEST(DistributionSummary, MinMedianMaxTotalNonzero) {
  const std::vector<std::uint64_t> counts{5, 1, 9, 3};
  EXPECT_EQ(distribution_summary(counts), (Distribution{1, 5, 9, 18, 4}));
  EXPECT_THAT(counts, ElementsAre(5, 1, 9, 3));  // sorted on a copy
  EXPECT_EQ(distribution_summary(std::vector<std::uint64_t>{0, 7, 0}),
            (Distribution{0, 0, 7, 7, 1}));
  EXPECT_EQ(distribution_summary(std::vector<std::uint64_t>{0}), (Distribution{0, 0, 0, 0, 0}));
  EXPECT_EQ(distribution_summary({}), std::nullopt);
}

TEST(Summary, LongAndShortForms) {
  const std::vector<std::uint64_t> counts{10, 20};
  EXPECT_EQ(format_summary(2, 1, distribution_summary(counts)),
            "scenery-bake done: 2 LBs baked, 1 skipped, placements min/p50/max=10/20/20 "
            "total=30 nonzero_lbs=2\n");
  EXPECT_EQ(format_summary(0, 3, std::nullopt), "scenery-bake done: 0 LBs baked, 3 skipped\n");
}

TEST(ToolVersion, NamesTheEngineAndTheCommand) {
  EXPECT_EQ(bake_tool_version(), "stavemoor-scenery-bake/0.1.0 + scenery-bake-cli/0.1.0");
}

}  // namespace
}  // namespace stavemoor::tools
