// The storage under the object caches: the id table must find every id it
// was given across growth and probe chains, and arena runs must never move.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <span>
#include <vector>

#include "arena.h"
#include "id_table.h"

namespace stavemoor::baker {
namespace {

TEST(IdTableTest, FindsEveryIdAcrossGrowthAndNothingElse) {
  IdTable<std::uint32_t> table;
  EXPECT_EQ(table.find(0x01000000), nullptr);
  // Record ids of one kind differ in their low bits; a stride of 1024 would
  // pile up on few home slots under a weak hash. Zero is a valid id too.
  std::vector<std::uint32_t> ids{0};
  for (std::uint32_t i = 1; i < 3000; ++i) ids.push_back(0x01000000 + i);
  for (std::uint32_t i = 0; i < 3000; ++i) ids.push_back(0x02000000 + 1024 * i);
  for (std::uint32_t id : ids) EXPECT_EQ(table.insert(id, id ^ 0x5A5A5A5A), id ^ 0x5A5A5A5A);
  EXPECT_EQ(table.size(), ids.size());
  for (std::uint32_t id : ids) {
    const std::uint32_t* found = table.find(id);
    ASSERT_NE(found, nullptr) << std::hex << id;
    EXPECT_EQ(*found, id ^ 0x5A5A5A5A);
  }
  for (std::uint32_t missing : {0x01000BB8u, 0x02000001u, 0xFFFFFFFFu, 0x13000000u})
    EXPECT_EQ(table.find(missing), nullptr) << std::hex << missing;
}

TEST(ArenaTest, RunsKeepTheirPlaceAndContent) {
  Arena<std::uint64_t> arena;
  EXPECT_TRUE(arena.copy({}).empty());
  std::vector<std::vector<std::uint64_t>> sources;
  std::vector<std::span<const std::uint64_t>> runs;
  // Sizes that fill blocks unevenly, plus one larger than a whole block.
  for (std::size_t size : {1, 7, 8000, 300, 9000, 5, 20000, 2}) {
    std::vector<std::uint64_t> values(size);
    std::iota(values.begin(), values.end(), std::uint64_t{size} << 32);
    runs.push_back(arena.copy(values));
    sources.push_back(std::move(values));
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    ASSERT_EQ(runs[i].size(), sources[i].size());
    EXPECT_TRUE(std::equal(runs[i].begin(), runs[i].end(), sources[i].begin())) << "run " << i;
  }
}

}  // namespace
}  // namespace stavemoor::baker
