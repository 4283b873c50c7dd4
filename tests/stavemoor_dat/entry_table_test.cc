// The directory table: ascending ids, the later of repeated ids, binary-search lookups.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "stavemoor_dat/dat_database.h"

namespace stavemoor::dat {
namespace {

DatFileEntry entry(std::uint32_t id, std::uint32_t offset) {
  return DatFileEntry{.bit_flags = 0, .id = id, .offset = offset, .size = 1, .timestamp = 0, .version = 0};
}

TEST(EntryTableTest, AscendingIdsAndTheLaterOfRepeatedIds) {
  const EntryTable table = EntryTable::from_load_order(
      {entry(30, 1), entry(10, 2), entry(30, 3), entry(0xFFFFFFFF, 4), entry(0, 5), entry(10, 6), entry(30, 7)});
  std::vector<std::pair<std::uint32_t, std::uint32_t>> walked;
  for (const auto& [id, e] : table) {
    EXPECT_EQ(id, e.id);
    walked.emplace_back(id, e.offset);
  }
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected{
      {0, 5}, {10, 6}, {30, 7}, {0xFFFFFFFF, 4}};
  EXPECT_EQ(walked, expected);
  EXPECT_EQ(table.size(), 4u);
  ASSERT_NE(table.find(30), nullptr);
  EXPECT_EQ(table.find(30)->offset, 7u);
  EXPECT_EQ(table.at(0xFFFFFFFF).offset, 4u);
  for (std::uint32_t absent : {1u, 11u, 31u, 0xFFFFFFFEu}) {
    SCOPED_TRACE(absent);
    EXPECT_EQ(table.find(absent), nullptr);
    EXPECT_FALSE(table.contains(absent));
    EXPECT_THROW(table.at(absent), std::out_of_range);
  }
}

TEST(EntryTableTest, Empty) {
  const EntryTable table = EntryTable::from_load_order({});
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(table.begin(), table.end());
  EXPECT_EQ(table.find(0), nullptr);
}

}  // namespace
}  // namespace stavemoor::dat
