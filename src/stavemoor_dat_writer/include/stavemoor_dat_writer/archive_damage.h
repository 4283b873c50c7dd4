// Deliberate damage to archives this library wrote, for tests and fuzz
// corpora. Each helper returns false (and changes nothing) when the place it
// would patch lies outside `file`. Truncation is a plain `file.resize(n)`.
#pragma once

#include <cstdint>
#include <vector>

#include "stavemoor/dat/dat_database.h"
#include "stavemoor_dat_writer/archive_writer.h"

namespace stavemoor::dat_writer {

// Overwrites the little-endian u32 at `position`.
[[nodiscard]] bool patch_u32(std::vector<std::uint8_t>& file, std::uint64_t position,
                             std::uint32_t value);

// The header's block size, e.g. 4 (a block with no room for payload).
[[nodiscard]] bool set_block_size(std::vector<std::uint8_t>& file, std::uint32_t block_size);

// A directory cycle: the last node in pre-order (a leaf) gets the root as its
// first child, which also makes it an internal node.
[[nodiscard]] bool link_last_node_to_root(std::vector<std::uint8_t>& file,
                                          const ArchiveLayout& layout);

// The entry count of node `node` (pre-order index), e.g. 62 or 1000.
[[nodiscard]] bool set_node_entry_count(std::vector<std::uint8_t>& file,
                                        const ArchiveLayout& layout, std::size_t node,
                                        std::uint32_t count);

// The `size` field of the entry listing `id`.
[[nodiscard]] bool set_entry_size(std::vector<std::uint8_t>& file, const ArchiveLayout& layout,
                                  std::uint32_t id, std::uint32_t size);

// The link of block `block_index` of the record's chain (0 is its first block);
// pointing it at the block's own offset makes a self-linked chain.
[[nodiscard]] bool set_chain_link(std::vector<std::uint8_t>& file, const ArchiveLayout& layout,
                                  const dat::DatFileEntry& entry, std::uint32_t block_index,
                                  std::uint32_t link);

// Lays the record's chain out backwards in the blocks it occupies: the first
// block stays where the entry points, block k > 0 moves to the place of block
// n - k and the links follow, so a reader meets the rest in descending order.
[[nodiscard]] bool reverse_chain(std::vector<std::uint8_t>& file, const ArchiveLayout& layout,
                                 const dat::DatFileEntry& entry);

// File offset of block `block_index` of a chain this writer laid out.
std::uint32_t chain_block_offset(const ArchiveLayout& layout, const dat::DatFileEntry& entry,
                                 std::uint32_t block_index);

}  // namespace stavemoor::dat_writer
