/*
 * Builds an archive by appending items to a buffer as runs of fixed-size blocks, then turns the
 * collected entries into a B-tree and fills in the header. Payloads and directory nodes alike go
 * through write_item; with a file the buffer is flushed now and then, without one it grows into
 * the whole archive. The next free position is flushed_ + buffer_.size(), a sum that flushing
 * leaves unchanged. finish and finish_with_root both end in write_header, which sets finished_ so
 * that later items are refused.
 */
#include "stavemoor_dat_writer/archive_writer.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "stavemoor/dat/archive_format.h"
#include "stavemoor_dat_writer/byte_writer.h"
#include "stavemoor_dat_writer/lrs_compressor.h"

namespace stavemoor::dat_writer {
namespace format = dat::format;
using dat::DatFileEntry;

namespace {

// Compared after each whole block is appended, so these flushes fall on block boundaries. An
// in-memory archive ignores it.
constexpr std::size_t kFlushThreshold = std::size_t{1} << 20;
// Stored offsets are u32: no block may start at or beyond 4 GiB.
constexpr std::uint64_t kMaxArchiveLength = std::uint64_t{1} << 32;

// Needs a non-zero multiple. The 400 bytes of prefix and header become 512 with 256-byte blocks
// and stay 400 with 5-byte blocks.
std::uint64_t round_up(std::uint64_t v, std::uint64_t multiple) {
  return (v + multiple - 1) / multiple * multiple;
}

// Most entries a tree of `height` levels holds (61 per node, 62 children).
std::uint64_t tree_capacity(unsigned height) {
  std::uint64_t capacity = format::kMaxNodeEntries;
  // Each added level puts a full root over 62 full subtrees: 61 entries at height 1, 61 + 62 * 61
  // = 3843 at height 2, 238327 at height 3.
  for (unsigned h = 1; h < height; ++h)
    capacity = format::kMaxNodeEntries + std::uint64_t{format::kBranchCount} * capacity;
  return capacity;
}

// Smallest height that can hold `count` entries: 61 gives 1, 62 gives 2, 3844 gives 3. A count of
// 0 also gives 1.
unsigned tree_height(std::uint64_t count) {
  unsigned height = 1;
  while (tree_capacity(height) < count) ++height;
  return height;
}

// The field order fixes the byte offsets that entry_position callers pass in: id starts at byte 4,
// offset at 8 and size at 12 of the 24.
void put_entry(ByteWriter& w, const DatFileEntry& e) {
  w.u32(e.bit_flags);
  w.u32(e.id);
  w.u32(e.offset);
  w.u32(e.size);
  w.u32(e.timestamp);
  w.u32(e.version);
}

// Both factories call this before constructing a writer, because capacity() subtracts the 4-byte
// link from the block size and is then used as a divisor.
Result<void> check_options(const ArchiveOptions& options) {
  if (options.block_size < format::kMinBlockSize)
    return std::unexpected(Error(fmt::format("block size {} is below the smallest, {}",
                                             options.block_size, format::kMinBlockSize)));
  return {};
}

std::vector<std::uint8_t> encode_header(const dat::DatHeader& h) {
  ByteWriter w;
  for (std::uint32_t v : {h.magic, h.block_size, h.file_size, h.dataset, h.subset, h.free_head,
                          h.free_tail, h.free_count, h.root_offset, h.new_lru, h.old_lru, h.use_lru,
                          h.master_map_id, h.engine_version, h.game_version})
    w.u32(v);
  w.bytes(h.version_string);
  w.u32(h.version_minor);
  return std::move(w).take();
}

}  // namespace

// Skips one link per block passed plus the link of the block holding the byte. With 256-byte
// blocks each carries 252 payload bytes, so index 252 is the first payload byte of the second
// block, at item_offset + 260.
std::uint64_t ArchiveLayout::item_position(std::uint32_t item_offset, std::uint64_t index) const {
  const std::uint64_t capacity = block_size - format::kBlockLinkSize;
  return item_offset + index / capacity * block_size + format::kBlockLinkSize + index % capacity;
}

std::optional<std::uint64_t> ArchiveLayout::entry_position(std::uint32_t id,
                                                           std::uint32_t byte) const {
  for (const NodeLayout& node : nodes) {
    // Slot order in ids matches the order encode_node wrote the entries, so the slot number gives
    // the entry's place in the node. For an id listed twice the first match wins.
    const auto slot = std::find(node.ids.begin(), node.ids.end(), id);
    if (slot != node.ids.end())
      return item_position(node.offset, format::kFirstEntryOffset +
                                            (slot - node.ids.begin()) * format::kEntrySize + byte);
  }
  return std::nullopt;
}

ArchiveWriter::ArchiveWriter(ArchiveWriter&&) noexcept = default;
ArchiveWriter& ArchiveWriter::operator=(ArchiveWriter&&) noexcept = default;
ArchiveWriter::~ArchiveWriter() = default;

// Takes ownership of fd; -1 means there is no file. The first item starts after the reserved area,
// so no stored item has offset 0 and that value is free to mean an empty item, an absent branch or
// the end of a chain.
ArchiveWriter::ArchiveWriter(ArchiveOptions options, int fd, std::string path)
    : options_(options), fd_(UniqueFd(fd)), path_(std::move(path)) {
  // The unread prefix and the header (filled in at finish), then the first block.
  buffer_.resize(round_up(format::kHeaderOffset + format::kHeaderSize, options_.block_size));
}

Result<ArchiveWriter> ArchiveWriter::in_memory(ArchiveOptions options) {
  STAVEMOOR_RETURN_IF_ERROR(check_options(options));
  return ArchiveWriter(options, -1, "(in memory)");
}

Result<ArchiveWriter> ArchiveWriter::create(const std::string& path, ArchiveOptions options) {
  // Checked before the open, since O_TRUNC empties an existing file and bad options should leave
  // it untouched.
  STAVEMOOR_RETURN_IF_ERROR(check_options(options));
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    return std::unexpected(
        Error::from_errno(errno).context(fmt::format("create archive `{}`", path)));
  return ArchiveWriter(options, fd, path);
}

Error ArchiveWriter::io_error(std::string_view what, int errnum) const {
  return Error::from_errno(errnum).context(fmt::format("{} archive `{}`", what, path_));
}

// Writes the whole buffer at the file's current position, continuing after short writes and
// retrying interrupted ones. The counters change only once every byte is out.
Result<void> ArchiveWriter::flush() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_.get(), buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error("write", errno));
    }
    done += static_cast<std::size_t>(n);
  }
  flushed_ += buffer_.size();
  buffer_.clear();
  return {};
}

// Lays the item out in consecutive blocks, each a little-endian link followed by payload. The
// returned offset is the absolute position of the first block.
Result<std::uint32_t> ArchiveWriter::write_item(std::span<const std::uint8_t> item) {
  if (finished_) return std::unexpected(Error("archive already finished"));
  if (item.empty()) return 0;
  const std::uint64_t start = flushed_ + buffer_.size();
  const std::uint64_t blocks = (item.size() + capacity() - 1) / capacity();
  // start never exceeds the limit, because each earlier item passed this same check, so the
  // subtraction cannot wrap. Comparing before anything is appended means a refused item leaves no
  // partial chain.
  if (blocks * options_.block_size > kMaxArchiveLength - start)
    return std::unexpected(Error(fmt::format("archive `{}` would pass 4 GiB", path_)));

  for (std::uint64_t b = 0; b < blocks; ++b) {
    // Computed from start rather than from the buffer, whose positions begin again at zero after a
    // flush. The last block's link is 0; a 253-byte item in 256-byte blocks takes two blocks, the
    // second with one payload byte.
    const auto link =
        static_cast<std::uint32_t>(b + 1 < blocks ? start + (b + 1) * options_.block_size : 0);
    const std::size_t from = b * capacity();
    const std::size_t len = std::min<std::size_t>(capacity(), item.size() - from);
    const std::size_t block_start = buffer_.size();
    for (unsigned k = 0; k < format::kBlockLinkSize; ++k)
      buffer_.push_back(static_cast<std::uint8_t>(link >> (8 * k)));
    buffer_.insert(buffer_.end(), item.begin() + from, item.begin() + from + len);
    buffer_.resize(block_start + options_.block_size);  // zero padding
    if (fd_ && buffer_.size() >= kFlushThreshold) STAVEMOOR_RETURN_IF_ERROR(flush());
  }
  return static_cast<std::uint32_t>(start);
}

// Lists the entry only after its payload was stored. An empty record is still listed, with offset
// 0 and size 0 when it is not compressed.
Result<DatFileEntry> ArchiveWriter::add(std::uint32_t id, std::span<const std::uint8_t> bytes,
                                        bool compress) {
  if (bytes.size() > UINT32_MAX)
    return std::unexpected(Error(fmt::format("record 0x{:08X} is larger than 4 GiB", id)));
  std::vector<std::uint8_t> compressed;
  if (compress) {
    compressed = compress_lrs(bytes);
    // From here the span views `compressed`, which is declared outside the branch so that it
    // outlives write_item. The entry's size is therefore the stored, compressed length.
    bytes = compressed;
  }
  STAVEMOOR_ASSIGN_OR_RETURN(const std::uint32_t offset, write_item(bytes));
  const DatFileEntry entry{.bit_flags = compress ? dat::kCompressedFlag : 0,
                           .id = id,
                           .offset = offset,
                           .size = static_cast<std::uint32_t>(bytes.size())};
  entries_.push_back(entry);
  return entry;
}

// Writes the sorted entries as one subtree and returns its root's offset. Children go first
// because a node stores their offsets.
Result<std::uint32_t> ArchiveWriter::write_subtree(std::span<const DatFileEntry> entries,
                                                   ArchiveLayout& layout) {
  // An index, not a reference: the recursive calls append to layout.nodes and may move its
  // elements.
  const std::size_t index = layout.nodes.size();
  layout.nodes.emplace_back();  // keeps pre-order; filled once the children are written
  std::vector<DatFileEntry> own;
  std::vector<std::uint32_t> children;
  const unsigned height = tree_height(entries.size());
  if (height == 1) {
    own.assign(entries.begin(), entries.end());
  } else {
    // The fewest children of the next height down, with one separator entry
    // between each pair, the rest shared out evenly.
    const std::uint64_t child_capacity = tree_capacity(height - 1);
    // Children and separators satisfy count * child_capacity + count - 1 >= entries, rounded up.
    // For 62 entries this gives 2 children sharing 61 entries as 31 and 30, with one separator
    // between them.
    const std::uint64_t child_count = (entries.size() + 1 + child_capacity) / (child_capacity + 1);
    const std::uint64_t in_children = entries.size() - (child_count - 1);
    std::size_t pos = 0;
    for (std::uint64_t i = 0; i < child_count; ++i) {
      const std::size_t len = in_children / child_count + (i < in_children % child_count ? 1 : 0);
      STAVEMOOR_ASSIGN_OR_RETURN(const std::uint32_t child,
                                 write_subtree(entries.subspan(pos, len), layout));
      children.push_back(child);
      pos += len;
      // The entry following a child's range stays in this node, so its id lies between those of
      // the neighbouring children in sorted order.
      if (i + 1 < child_count) own.push_back(entries[pos++]);
    }
  }
  STAVEMOOR_ASSIGN_OR_RETURN(const std::vector<std::uint8_t> node, encode_node(children, own));
  STAVEMOOR_ASSIGN_OR_RETURN(const std::uint32_t offset, write_item(node));
  NodeLayout& slot = layout.nodes[index];
  slot.offset = offset;
  slot.children = std::move(children);
  for (const DatFileEntry& e : own) slot.ids.push_back(e.id);
  return offset;
}

// Sorting must precede write_subtree, which splits the entries by position alone. With no entries
// no node is written and the root offset is 0.
Result<ArchiveLayout> ArchiveWriter::finish() {
  if (finished_) return std::unexpected(Error("archive already finished"));
  // Stable: ids added twice keep their order, so the later one is loaded later
  // when both land in the same node.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const DatFileEntry& a, const DatFileEntry& b) { return a.id < b.id; });
  ArchiveLayout layout;
  std::uint32_t root = 0;
  if (!entries_.empty()) {
    STAVEMOOR_ASSIGN_OR_RETURN(root, write_subtree(entries_, layout));
  }
  entries_ = {};
  return write_header(root, std::move(layout));
}

// Entries listed so far are not written, and the returned layout has no nodes.
Result<ArchiveLayout> ArchiveWriter::finish_with_root(std::uint32_t root_offset) {
  if (finished_) return std::unexpected(Error("archive already finished"));
  return write_header(root_offset, ArchiveLayout{});
}

Result<ArchiveLayout> ArchiveWriter::write_header(std::uint32_t root_offset, ArchiveLayout layout) {
  finished_ = true;
  // Taken after the last item was appended, so it covers payloads and directory; the header only
  // fills space already reserved and adds nothing.
  const std::uint64_t length = flushed_ + buffer_.size();
  dat::DatHeader header = options_.header;
  header.block_size = options_.block_size;
  header.root_offset = root_offset;
  if (header.file_size == 0) header.file_size = static_cast<std::uint32_t>(length);
  const std::vector<std::uint8_t> bytes = encode_header(header);

  // Without a file the buffer was never flushed, so it still begins at archive position 0 and the
  // header can be copied in place. With a file the prefix may have left the buffer long ago, hence
  // pwrite at an absolute offset.
  if (!fd_) {
    std::copy(bytes.begin(), bytes.end(), buffer_.begin() + format::kHeaderOffset);
  } else {
    STAVEMOOR_RETURN_IF_ERROR(flush());
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::pwrite(fd_.get(), bytes.data() + done, bytes.size() - done,
                                 static_cast<off_t>(format::kHeaderOffset + done));
      if (n < 0 && errno == EINTR) continue;
      // A return of 0 sets no errno, so it is reported as EIO instead of looping forever.
      if (n <= 0) return std::unexpected(io_error("write header of", n < 0 ? errno : EIO));
      done += static_cast<std::size_t>(n);
    }
    // Some write errors surface only at close, so its result decides whether the archive counts as
    // finished.
    if (!fd_.close()) return std::unexpected(io_error("close", errno));
  }
  layout.block_size = options_.block_size;
  layout.root_offset = root_offset;
  layout.file_length = length;
  return layout;
}

// Has a fixed length whatever the counts: 62 * 4 bytes of branches, 4 of count and 61 * 24 of
// entries make 1716. A leaf passes no branches. That an internal node has one more branch than
// entries is left to the caller.
Result<std::vector<std::uint8_t>> encode_node(std::span<const std::uint32_t> branches,
                                              std::span<const DatFileEntry> entries) {
  if (branches.size() > format::kBranchCount || entries.size() > format::kMaxNodeEntries)
    return std::unexpected(
        Error(fmt::format("a node holds 62 branches and 61 entries, not {} and {}", branches.size(),
                          entries.size())));
  ByteWriter w;
  for (std::uint32_t i = 0; i < format::kBranchCount; ++i)
    w.u32(i < branches.size() ? branches[i] : 0);
  w.u32(static_cast<std::uint32_t>(entries.size()));
  for (const DatFileEntry& e : entries) put_entry(w, e);
  w.zeros(format::kNodeSize - w.size());
  return std::move(w).take();
}

Result<ArchiveImage> build_archive(
    const std::map<std::uint32_t, std::vector<std::uint8_t>>& records,
    const ArchiveOptions& options, const std::set<std::uint32_t>& compressed) {
  STAVEMOOR_ASSIGN_OR_RETURN(ArchiveWriter writer, ArchiveWriter::in_memory(options));
  // The map iterates by ascending id, so payload chains lie in id order. Ids in `compressed`
  // without a record have no effect.
  for (const auto& [id, bytes] : records) {
    STAVEMOOR_RETURN_IF_ERROR(writer.add(id, bytes, compressed.contains(id)));
  }
  STAVEMOOR_ASSIGN_OR_RETURN(ArchiveLayout layout, writer.finish());
  return ArchiveImage{std::move(writer).take_bytes(), std::move(layout)};
}

}  // namespace stavemoor::dat_writer
