/*
 * Alters chosen fields of an archive image held in memory, to produce damaged or rearranged
 * archives. The layout says where nodes and entries lie, and the small writes end in patch_bytes,
 * which stores one u32. The file keeps its size throughout, and a false result means that the
 * target was not found or lies outside the file.
 */
#include "stavemoor_dat_writer/archive_damage.h"

#include <algorithm>
#include <array>
#include <vector>

#include "stavemoor/dat/archive_format.h"

namespace stavemoor::dat_writer {
namespace format = dat::format;

namespace {

// Writes `value` byte by byte at the given positions: a field inside an item
// may straddle a block boundary.
bool patch_bytes(std::vector<std::uint8_t>& file, const std::array<std::uint64_t, 4>& positions,
                 std::uint32_t value) {
  // All four positions are checked before the first write, so a refused patch leaves the file
  // untouched.
  for (std::uint64_t p : positions)
    if (p >= file.size()) return false;
  // Least significant byte first: 0x11223344 is stored as 44 33 22 11.
  for (unsigned k = 0; k < 4; ++k) file[positions[k]] = static_cast<std::uint8_t>(value >> (8 * k));
  return true;
}

bool patch_item_u32(std::vector<std::uint8_t>& file, const ArchiveLayout& layout,
                    std::uint32_t item_offset, std::uint64_t index, std::uint32_t value) {
  // Every byte is located separately, as neighbours within the item need not be neighbours in the
  // file.
  std::array<std::uint64_t, 4> positions;
  for (unsigned k = 0; k < 4; ++k) positions[k] = layout.item_position(item_offset, index + k);
  return patch_bytes(file, positions, value);
}

}  // namespace

bool patch_u32(std::vector<std::uint8_t>& file, std::uint64_t position, std::uint32_t value) {
  return patch_bytes(file, {position, position + 1, position + 2, position + 3}, value);
}

bool set_block_size(std::vector<std::uint8_t>& file, std::uint32_t block_size) {
  return patch_u32(file, format::kBlockSizeFieldOffset, block_size);
}

// Puts the root's offset into the first four bytes of the last listed node, so that following this
// word leads back to the top of the tree.
bool link_last_node_to_root(std::vector<std::uint8_t>& file, const ArchiveLayout& layout) {
  if (layout.nodes.empty()) return false;
  return patch_item_u32(file, layout, layout.nodes.back().offset, 0, layout.root_offset);
}

// The count is written as given, with no comparison to what the node really holds.
bool set_node_entry_count(std::vector<std::uint8_t>& file, const ArchiveLayout& layout,
                          std::size_t node, std::uint32_t count) {
  if (node >= layout.nodes.size()) return false;
  return patch_item_u32(file, layout, layout.nodes[node].offset, format::kEntryCountOffset, count);
}

bool set_entry_size(std::vector<std::uint8_t>& file, const ArchiveLayout& layout, std::uint32_t id,
                    std::uint32_t size) {
  std::array<std::uint64_t, 4> positions;
  for (unsigned k = 0; k < 4; ++k) {
    const auto p = layout.entry_position(id, format::kEntrySizeOffset + k);
    // An unknown id ends here, before anything is written.
    if (!p) return false;
    positions[k] = *p;
  }
  return patch_bytes(file, positions, size);
}

// Assumes that the entry's blocks lie side by side: offset 0x400, block size 0x400 and index 2
// give 0xC00.
std::uint32_t chain_block_offset(const ArchiveLayout& layout, const dat::DatFileEntry& entry,
                                 std::uint32_t block_index) {
  return entry.offset + block_index * layout.block_size;
}

// The index is not compared with the entry's length; only the end of the file limits it.
bool set_chain_link(std::vector<std::uint8_t>& file, const ArchiveLayout& layout,
                    const dat::DatFileEntry& entry, std::uint32_t block_index, std::uint32_t link) {
  if (entry.offset == 0) return false;
  return patch_u32(file, chain_block_offset(layout, entry, block_index), link);
}

// Reorders the blocks in the file while the links still yield the payload in its old order. The
// first block stays put, so the entry's offset remains valid. One or two blocks keep their places.
bool reverse_chain(std::vector<std::uint8_t>& file, const ArchiveLayout& layout,
                   const dat::DatFileEntry& entry) {
  const std::uint32_t capacity = layout.block_size - 4;
  // Rounds up: with 1020 payload bytes per block, a size of 2041 needs 3 blocks. Size 0 needs none
  // and is refused below.
  const std::uint32_t blocks = (entry.size + capacity - 1) / capacity;
  if (entry.offset == 0 || blocks == 0) return false;
  const std::uint64_t end =
      std::uint64_t{chain_block_offset(layout, entry, blocks - 1)} + layout.block_size;
  if (end > file.size()) return false;
  // A snapshot is needed because blocks are overwritten before their turn to be read: with four
  // blocks, block 1 lands on block 3 first.
  const std::vector<std::uint8_t> chain(file.begin() + entry.offset,
                                        file.begin() + static_cast<std::ptrdiff_t>(end));
  // Maps a block's rank in the chain to its new place: for four blocks, ranks 0, 1, 2, 3 go to
  // slots 0, 3, 2, 1.
  const auto place = [&](std::uint32_t k) {
    return chain_block_offset(layout, entry, k == 0 ? 0 : blocks - k);
  };
  for (std::uint32_t k = 0; k < blocks; ++k) {
    // Each link names the new place of the next block, and 0 ends the chain.
    const std::uint32_t link = k + 1 < blocks ? place(k + 1) : 0;
    const auto payload = chain.begin() + std::size_t{k} * layout.block_size + 4;
    std::copy(payload, payload + capacity, file.begin() + place(k) + 4);
    if (!patch_u32(file, place(k), link)) return false;
  }
  return true;
}

}  // namespace stavemoor::dat_writer
