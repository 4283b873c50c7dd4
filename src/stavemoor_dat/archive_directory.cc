#include "stavemoor_dat/archive_directory.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <unordered_set>

#include "stavemoor_dat/archive_format.h"
#include "stavemoor_dat/cursor.h"

namespace stavemoor::dat {
namespace {

using Branches = std::array<std::uint32_t, format::kBranchCount>;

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

// Decodes one node's branch pointers and appends its entries to `out`. A
// count above 61 runs off the node's bytes while decoding entry 62.
DecodeResult<std::uint32_t> decode_node(std::span<const std::uint8_t> node, Branches& branches,
                                        std::vector<DatFileEntry>& out) {
  Cursor c(node);
  for (std::uint32_t& branch : branches) {
    STAVEMOOR_ASSIGN_OR_RETURN(branch, c.read_u32());
  }
  STAVEMOOR_ASSIGN_OR_RETURN(const std::uint32_t count, c.read_u32());
  if (count <= format::kMaxNodeEntries) {
    // Every entry lies inside the node, so no read can fail: skip the
    // per-field context wrapping, which dominates a large directory's load.
    for (std::uint32_t i = 0; i < count; ++i) {
      DatFileEntry& e = out.emplace_back();
      for (std::uint32_t* field : {&e.bit_flags, &e.id, &e.offset, &e.size, &e.timestamp, &e.version})
        *field = *c.read_u32();
    }
    return count;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    STAVEMOOR_ASSIGN_OR_RETURN(DatFileEntry entry, read_entry(c));
    out.push_back(entry);
  }
  return count;
}

class DirectoryLoader {
 public:
  explicit DirectoryLoader(const BlockReader& reader)
      : reader_(reader),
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
    STAVEMOOR_ASSIGN_OR_RETURN(const std::uint32_t count, decode_node(node, branches, entries_));
    if (branches[0] == 0) return {};  // a leaf: the other pointers mean nothing
    // An internal node with n entries has n + 1 children.
    const std::uint32_t last = std::min(count, format::kBranchCount - 1);
    for (std::uint32_t j = 0; j <= last; ++j) {
      STAVEMOOR_RETURN_IF_ERROR(read_node(branches[j], depth + 1));
    }
    return {};
  }

  std::vector<DatFileEntry> take_entries() && { return std::move(entries_); }

 private:
  static std::unexpected<DatError> corruption(std::string text) {
    return std::unexpected(DatError::corruption(std::move(text)));
  }

  const BlockReader& reader_;
  std::uint64_t max_nodes_;
  std::unordered_set<std::uint32_t> loaded_;
  std::vector<DatFileEntry> entries_;
};

}  // namespace

DatResult<std::vector<DatFileEntry>> read_directory(const BlockReader& reader,
                                                    std::uint32_t root_offset) {
  DirectoryLoader loader(reader);
  STAVEMOOR_RETURN_IF_ERROR(loader.read_node(root_offset, 0));
  return std::move(loader).take_entries();
}

}  // namespace stavemoor::dat
