// The directory table: ascending ids, the later of repeated ids, binary-search lookups.
#include "entry_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace stavemoor::dat {
namespace {

// Only id and offset vary, so the tests can use the offset as a mark that tells entries with the
// same id apart.
DatFileEntry entry(std::uint32_t id, std::uint32_t offset) {
  return DatFileEntry{
      .bit_flags = 0, .id = id, .offset = offset, .size = 1, .timestamp = 0, .version = 0};
}

EntryTable table_of(const std::vector<DatFileEntry>& load_order) {
  EntryBuffer buffer;
  EXPECT_TRUE(buffer.append(load_order));
  return EntryTable::from_load_order(std::move(buffer));
}

TEST(EntryTableTest, AscendingIdsAndTheLaterOfRepeatedIds) {
  // Id 30 is given at offsets 1, 3 and 7 and id 10 at 2 and 6, so these seven entries must shrink
  // to four, with offsets 7 and 6 for those two ids.
  const EntryTable table = table_of({entry(30, 1), entry(10, 2), entry(30, 3), entry(0xFFFFFFFF, 4),
                                     entry(0, 5), entry(10, 6), entry(30, 7)});
  std::vector<std::pair<std::uint32_t, std::uint32_t>> walked;
  for (const auto& [id, e] : table.view()) {
    EXPECT_EQ(id, e.id);
    walked.emplace_back(id, e.offset);
  }
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected{
      {0, 5}, {10, 6}, {30, 7}, {0xFFFFFFFF, 4}};
  EXPECT_EQ(walked, expected);
  EXPECT_EQ(table.size(), 4u);
  ASSERT_NE(table.find(30), nullptr);
  EXPECT_EQ(table.find(30)->offset, 7u);
  ASSERT_NE(table.find(0xFFFFFFFF), nullptr);
  EXPECT_EQ(table.find(0xFFFFFFFF)->offset, 4u);
  // Each absent id sits directly beside a present one, such as 11 after 10 or 0xFFFFFFFE before
  // 0xFFFFFFFF, where a search that is off by one would return the neighbour.
  for (std::uint32_t absent : {1u, 11u, 31u, 0xFFFFFFFEu}) {
    SCOPED_TRACE(absent);
    EXPECT_EQ(table.find(absent), nullptr);
    EXPECT_FALSE(table.view().contains(absent));
  }
}

TEST(EntryTableTest, AscendingEntriesAreTakenAsTheyAreAndOthersRefused) {
  // from_ascending() yields no table unless each id is greater than the one before it; an empty
  // list passes.
  const auto ascending = [](const std::vector<DatFileEntry>& entries) {
    EntryBuffer buffer;
    EXPECT_TRUE(buffer.append(entries));
    return EntryTable::from_ascending(std::move(buffer));
  };
  const std::optional<EntryTable> table =
      ascending({entry(1, 7), entry(5, 8), entry(0xFFFFFFFF, 9)});
  ASSERT_TRUE(table);
  EXPECT_EQ(table->size(), 3u);
  ASSERT_NE(table->find(5), nullptr);
  EXPECT_EQ(table->find(5)->offset, 8u);
  EXPECT_TRUE(ascending({}));
  EXPECT_FALSE(ascending({entry(1, 7), entry(1, 8)}));  // repeated
  EXPECT_FALSE(ascending({entry(5, 7), entry(1, 8)}));  // descending
}

TEST(EntryTableTest, Empty) {
  const EntryTable table = table_of({});
  EXPECT_TRUE(table.view().empty());
  EXPECT_EQ(table.view().begin(), table.view().end());
  EXPECT_EQ(table.find(0), nullptr);
}

TEST(EntryBufferTest, GrowsKeepingEveryEntryInOrder) {
  EntryBuffer buffer;
  std::vector<DatFileEntry> expected;
  for (std::uint32_t i = 0; i < 5000; ++i) {
    expected.push_back(entry(i * 3, i));
    // These 5000 appends of one entry make the buffer grow step by step, and the bulk append after
    // the loop brings it to 10000.
    ASSERT_TRUE(buffer.append(std::span(&expected.back(), 1)));
  }
  ASSERT_TRUE(buffer.append(expected));
  // The copy is needed because vector::insert must not be given a range of the vector it grows.
  const std::vector<DatFileEntry> once = expected;
  expected.insert(expected.end(), once.begin(), once.end());
  EXPECT_TRUE(std::ranges::equal(buffer.entries(), expected));
  EntryBuffer moved = std::move(buffer);
  // The source of the move must report zero entries, while truncate(3) keeps the first three in
  // the new owner.
  EXPECT_EQ(buffer.size(), 0u);
  moved.truncate(3);
  EXPECT_TRUE(std::ranges::equal(moved.entries(), std::span(expected).first(3)));
}

}  // namespace
}  // namespace stavemoor::dat
