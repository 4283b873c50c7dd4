// Writes DAT archives: record payloads in block chains as they arrive, then
// at finish() a directory B-tree and the header. Only the 24-byte entries stay
// in memory, so archives of a million records and hundreds of MiB stream to
// disk. Used by tests, fuzz corpora, benchmarks and the world generator.
//
//   auto writer = ArchiveWriter::create("client_cell_1.dat", {.block_size = 256});
//   writer->add(0xA9B4FFFF, landblock_bytes);            // stored as is
//   writer->add(0x13000000, region_bytes, /*compress=*/true);
//   auto layout = writer->finish();                      // directory + header
//
// File layout: 320 unread bytes, the 80-byte header, zeros up to the first
// multiple of the block size, then each item in consecutive blocks (payload
// chains in the order added, directory nodes last, children before parents).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "stavemoor/common/error.h"
#include "stavemoor/common/unique_fd.h"
#include "stavemoor/dat/dat_database.h"

namespace stavemoor::dat_writer {

struct ArchiveOptions {
  // Bytes per block including the 4-byte link: any value >= 5.
  std::uint32_t block_size = 256;
  // Written as given, except block_size and root_offset (the writer's own) and
  // file_size, which becomes the final file length when left 0.
  dat::DatHeader header{};
};

// One directory node as finish() wrote it.
struct NodeLayout {
  std::uint32_t offset = 0;             // first block of the node's chain
  std::vector<std::uint32_t> ids;       // entry ids in slot order (sorted)
  std::vector<std::uint32_t> children;  // n + 1 child offsets; empty for a leaf
};

// Where things went, for tests that damage an archive on purpose.
struct ArchiveLayout {
  std::uint32_t block_size = 0;
  std::uint32_t root_offset = 0;
  std::uint64_t file_length = 0;
  std::vector<NodeLayout> nodes;  // pre-order: nodes[0] is the root

  // File position of byte `index` of an item this writer stored at
  // `item_offset` (its items occupy consecutive blocks).
  std::uint64_t item_position(std::uint32_t item_offset, std::uint64_t index) const;
  // File position of byte `byte` (0..23) of the entry of `id`, in the first
  // node (pre-order) listing it. An entry may straddle two blocks.
  [[nodiscard]] std::optional<std::uint64_t> entry_position(std::uint32_t id,
                                                            std::uint32_t byte = 0) const;
};

class ArchiveWriter {
 public:
  // Streams to a file at `path`, created or replaced.
  [[nodiscard]] static Result<ArchiveWriter> create(const std::string& path,
                                                    ArchiveOptions options = {});
  // Keeps the whole archive in memory; take it with take_bytes() after finish().
  [[nodiscard]] static Result<ArchiveWriter> in_memory(ArchiveOptions options = {});

  ArchiveWriter(ArchiveWriter&&) noexcept;
  ArchiveWriter& operator=(ArchiveWriter&&) noexcept;
  ~ArchiveWriter();  // an unfinished file is closed and left as is

  // Stores a record's bytes (compressed first when asked) as a new chain and
  // lists it in the directory. Returns the entry as listed.
  [[nodiscard]] Result<dat::DatFileEntry> add(std::uint32_t id, std::span<const std::uint8_t> bytes,
                                              bool compress = false);

  // Low-level pieces for hand-made layouts:
  // stores any item as a chain and returns its first block (0 for an empty item) ...
  [[nodiscard]] Result<std::uint32_t> write_item(std::span<const std::uint8_t> item);
  // ... lists an entry exactly as given ...
  void add_entry(const dat::DatFileEntry& entry) { entries_.push_back(entry); }
  // ... or writes no directory at all: header only, with a root made by hand
  // (e.g. from encode_node items; 0 for an empty directory).
  [[nodiscard]] Result<ArchiveLayout> finish_with_root(std::uint32_t root_offset);

  // Writes the directory B-tree of every listed entry (sorted by id, at most
  // 61 per node, n + 1 children per internal node) and the header.
  [[nodiscard]] Result<ArchiveLayout> finish();

  // The in-memory archive, after finish().
  std::vector<std::uint8_t> take_bytes() && { return std::move(buffer_); }

 private:
  ArchiveWriter(ArchiveOptions options, int fd, std::string path);

  std::uint32_t capacity() const { return options_.block_size - 4; }
  [[nodiscard]] Result<void> flush();
  [[nodiscard]] Result<std::uint32_t> write_subtree(std::span<const dat::DatFileEntry> entries,
                                                    ArchiveLayout& layout);
  [[nodiscard]] Result<ArchiveLayout> write_header(std::uint32_t root_offset, ArchiveLayout layout);
  Error io_error(std::string_view what, int errnum) const;

  ArchiveOptions options_;
  UniqueFd fd_;                       // none: in memory
  std::string path_;                  // for messages
  std::vector<std::uint8_t> buffer_;  // unflushed bytes, or the whole archive in memory
  std::uint64_t flushed_ = 0;         // bytes already in the file
  std::vector<dat::DatFileEntry> entries_;
  bool finished_ = false;
};

// Encodes one 1716-byte directory node: up to 62 branch pointers (the rest 0),
// the entry count and up to 61 entries (for a larger count, patch the node).
[[nodiscard]] Result<std::vector<std::uint8_t>> encode_node(
    std::span<const std::uint32_t> branches, std::span<const dat::DatFileEntry> entries);

struct ArchiveImage {
  std::vector<std::uint8_t> bytes;
  ArchiveLayout layout;
};

// A whole archive in memory from records given at once; ids in `compressed`
// are stored compressed.
[[nodiscard]] Result<ArchiveImage> build_archive(
    const std::map<std::uint32_t, std::vector<std::uint8_t>>& records,
    const ArchiveOptions& options = {}, const std::set<std::uint32_t>& compressed = {});

}  // namespace stavemoor::dat_writer
