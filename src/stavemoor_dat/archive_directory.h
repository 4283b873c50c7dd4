// Loading the directory tree of an archive: every entry of every node, read
// depth-first and pre-order, so that a later duplicate id overrides an earlier one.
#pragma once

#include <cstdint>
#include <vector>

#include "block_reader.h"
#include "entry_table.h"
#include "stavemoor/dat/dat_database.h"

namespace stavemoor::dat {

// Deepest directory accepted; a real tree of 61-entry nodes is a handful of levels.
inline constexpr unsigned kMaxDirectoryDepth = 64;

// The table of all entries; of a repeated id, the one later in load order
// (root's entries first, then each child's subtree in branch order). 0 is an
// empty directory. A node reached twice, a tree deeper than kMaxDirectoryDepth
// or with more nodes than the file can hold is Corruption.
[[nodiscard]] DatResult<EntryTable> read_directory(const BlockReader& reader,
                                                   std::uint32_t root_offset);

}  // namespace stavemoor::dat
