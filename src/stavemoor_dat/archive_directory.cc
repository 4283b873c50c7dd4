#include "archive_directory.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <type_traits>
#include <unordered_set>

#include "stavemoor/dat/archive_format.h"
#include "stavemoor/dat/cursor.h"

namespace stavemoor::dat {
namespace {

using Branches = std::array<std::uint32_t, format::kBranchCount>;
using NodeEntries = std::array<DatFileEntry, format::kMaxNodeEntries>;

static_assert(sizeof(DatFileEntry) == format::kEntrySize &&
                  std::is_trivially_copyable_v<DatFileEntry>,
              "DatFileEntry mirrors the on-disk entry field for field");

DecodeResult<DatFileEntry> read_entry(Cursor& c) {
  DatFileEntry e;
  STAVEMOOR_ASSIGN_OR_RETURN(e.bit_flags, field(c.read_u32(), "bit_flags", "DatFileEntry"));
  STAVEMOOR_ASSIGN_OR_RETURN(e.id, field(c.read_u32(), "id", "DatFileEntry"));
  STAVEMOOR_ASSIGN_OR_RETURN(e.offset, field(c.read_u32(), "offset", "DatFileEntry"));
  STAVEMOOR_ASSIGN_OR_RETURN(e.size, field(c.read_u32(), "size", "DatFileEntry"));
  STAVEMOOR_ASSIGN_OR_RETURN(e.timestamp, field(c.read_u32(), "timestamp", "DatFileEntry"));
  STAVEMOOR_ASSIGN_OR_RETURN(e.version, field(c.read_u32(), "version", "DatFileEntry"));
  return e;
}

// Decodes one node's branch pointers and entries; returns the entry count.
DecodeResult<std::uint32_t> decode_node(std::span<const std::uint8_t> node, Branches& branches,
                                        NodeEntries& entries) {
  Cursor c(node);
  for (std::uint32_t& branch : branches) {
    STAVEMOOR_ASSIGN_OR_RETURN(branch, c.read_u32());
  }
  STAVEMOOR_ASSIGN_OR_RETURN(const std::uint32_t count, c.read_u32());
  if (count > format::kMaxNodeEntries) {
    // Runs off the node's bytes while decoding entry 62, with that field's context.
    for (std::uint32_t i = 0; i < count; ++i) {
      STAVEMOOR_RETURN_IF_ERROR(read_entry(c));
    }
    return count;  // not reached: a node holds no 62nd entry
  }
  // Every entry lies inside the node, so no read can fail: a large
  // directory's load is dominated by this copy, so it is done in one piece.
  const auto bytes =
      node.subspan(format::kFirstEntryOffset, std::size_t{count} * format::kEntrySize);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(entries.data(), bytes.data(), bytes.size());
  } else {
    for (std::uint32_t i = 0; i < count; ++i) entries[i] = *read_entry(c);
  }
  return count;
}

// The order in which a walk collects entries.
enum class EntryOrder {
  // Each node's entries between its children: ascending ids in a
  // well-formed tree, so the table needs no sorting.
  kKey,
  // Pre-order, a node's entries before its children's: the order that
  // decides which of two entries with one id is kept (the later).
  kLoad,
};

// Walks the tree depth-first, a node before its children and children in
// branch order; both orders read the same nodes in the same sequence, so
// damage is found and reported identically.
class DirectoryLoader {
 public:
  DirectoryLoader(const BlockReader& reader, EntryOrder order)
      : reader_(reader),
        order_(order),
        // Distinct nodes cannot overlap: each takes its 1716 bytes plus a link.
        max_nodes_(reader.file_length() / (format::kNodeSize + format::kBlockLinkSize) + 1) {}

  DatResult<void> read_node(std::uint32_t offset, unsigned depth) {
    if (offset == 0) return {};
    if (depth >= kMaxDirectoryDepth)
      return corruption(fmt::format("directory is deeper than {} levels", kMaxDirectoryDepth));
    if (!loaded_.insert(offset).second)
      return corruption(fmt::format("directory node at 0x{:08X} is reached twice", offset));
    if (loaded_.size() > max_nodes_)
      return corruption("directory has more nodes than the file can hold");

    STAVEMOOR_ASSIGN_OR_RETURN(const std::vector<std::uint8_t> node,
                               reader_.read_file_data(offset, format::kNodeSize));
    Branches branches;
    NodeEntries entries;
    STAVEMOOR_ASSIGN_OR_RETURN(const std::uint32_t count, decode_node(node, branches, entries));
    const std::span<const DatFileEntry> own(entries.data(), count);
    if (order_ == EntryOrder::kLoad) STAVEMOOR_RETURN_IF_ERROR(collect(own));
    const bool leaf = branches[0] == 0;  // a leaf's other pointers mean nothing
    if (leaf) return order_ == EntryOrder::kKey ? collect(own) : DatResult<void>{};
    // An internal node with n entries has n + 1 children.
    for (std::uint32_t j = 0; j <= count; ++j) {
      STAVEMOOR_RETURN_IF_ERROR(read_node(branches[j], depth + 1));
      if (j < count && order_ == EntryOrder::kKey)
        STAVEMOOR_RETURN_IF_ERROR(collect(own.subspan(j, 1)));
    }
    return {};
  }

  EntryBuffer take_entries() && { return std::move(entries_); }

 private:
  static std::unexpected<DatError> corruption(std::string text) {
    return std::unexpected(DatError::corruption(std::move(text)));
  }

  DatResult<void> collect(std::span<const DatFileEntry> entries) {
    if (!entries_.append(entries)) return std::unexpected(DatError::io(Error::errno_text(ENOMEM)));
    return {};
  }

  const BlockReader& reader_;
  EntryOrder order_;
  std::uint64_t max_nodes_;
  std::unordered_set<std::uint32_t> loaded_;
  EntryBuffer entries_;
};

DatResult<EntryBuffer> collect_entries(const BlockReader& reader, std::uint32_t root_offset,
                                       EntryOrder order) {
  DirectoryLoader loader(reader, order);
  STAVEMOOR_RETURN_IF_ERROR(loader.read_node(root_offset, 0));
  return std::move(loader).take_entries();
}

}  // namespace

DatResult<EntryTable> read_directory(const BlockReader& reader, std::uint32_t root_offset) {
  STAVEMOOR_ASSIGN_OR_RETURN(EntryBuffer entries,
                             collect_entries(reader, root_offset, EntryOrder::kKey));
  if (std::optional<EntryTable> table = EntryTable::from_ascending(std::move(entries)))
    return std::move(*table);
  // Out of order or repeated ids: only the load order says which entry wins.
  STAVEMOOR_ASSIGN_OR_RETURN(entries, collect_entries(reader, root_offset, EntryOrder::kLoad));
  return EntryTable::from_load_order(std::move(entries));
}

}  // namespace stavemoor::dat
