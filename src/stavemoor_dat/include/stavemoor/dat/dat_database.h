// One open DAT archive: its header, its whole directory (loaded once at open)
// and positioned reads of record payloads by id. Immutable after open, so
// get_file is safe from many threads. Knows nothing of what records mean.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "stavemoor/common/export.h"
#include "stavemoor/common/regular_file.h"
#include "stavemoor/common/unique_fd.h"
#include "stavemoor/dat/dat_error.h"
#include "stavemoor/dat/directory.h"

namespace stavemoor::dat {

class BlockReader;
class EntryTable;

struct DatHeader {
  std::uint32_t magic = 0;
  std::uint32_t block_size = 0;
  std::uint32_t file_size = 0;
  std::uint32_t dataset = 0;
  std::uint32_t subset = 0;
  std::uint32_t free_head = 0;
  std::uint32_t free_tail = 0;
  std::uint32_t free_count = 0;
  std::uint32_t root_offset = 0;
  std::uint32_t new_lru = 0;
  std::uint32_t old_lru = 0;
  std::uint32_t use_lru = 0;
  std::uint32_t master_map_id = 0;
  std::uint32_t engine_version = 0;
  std::uint32_t game_version = 0;
  std::array<std::uint8_t, 16> version_string{};
  std::uint32_t version_minor = 0;
};

// What tells one file from another, and a file from itself after a write:
// fstat's device, inode, size and modification and change times.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Block offsets are 32-bit: no byte past 4 GiB can belong to an archive.
inline constexpr std::uint64_t kMaxArchiveBytes = std::uint64_t{1} << 32;

// The archive file at `path` opened for reading, as every reader of the
// archives opens it: links followed, anything but a regular file (a FIFO, a
// device, a directory) refused before it is opened, a file larger than
// kMaxArchiveBytes refused; the size is the one reads stop at.
[[nodiscard]] STAVEMOOR_EXPORT DatResult<RegularFile> open_archive_file(const std::string& path);

class STAVEMOOR_EXPORT DatDatabase {
 public:
  // Opens the archive and loads its whole directory; nothing stays open on
  // failure. The file is opened by open_archive_file: its refusals are path
  // errors ("is a FIFO, not a regular file").
  [[nodiscard]] static DatResult<DatDatabase> open(const std::string& path);

  DatDatabase(DatDatabase&&) noexcept;
  DatDatabase& operator=(DatDatabase&&) noexcept;
  DatDatabase(const DatDatabase&) = delete;
  DatDatabase& operator=(const DatDatabase&) = delete;
  ~DatDatabase();

  // The record's bytes, decompressed when its entry says so.
  [[nodiscard]] DatResult<std::vector<std::uint8_t>> get_file(std::uint32_t id) const;

  const DatHeader& header() const { return header_; }
  // Every entry, as loaded at open; valid while this archive is.
  Directory directory() const;

  // The opened file as fstat saw it on the descriptor at open.
  const FileIdentity& identity() const { return identity_; }
  // The same, now: a file written, truncated or touched in place since open
  // differs from identity(). A file renamed over the path leaves the
  // descriptor reading the old bytes, and shows too: unlinking the old file
  // moves its change time.
  [[nodiscard]] DatResult<FileIdentity> current_identity() const;

  // Up to dest.size() bytes of the file at `position`, fewer only at the end
  // of the file as it was at open (identity().size), read through the descriptor the records come
  // from: a digest taken this way describes the very bytes the records were read from.
  [[nodiscard]] DatResult<std::size_t> read_raw(std::uint64_t position,
                                                std::span<std::uint8_t> dest) const;

 private:
  DatDatabase();
  BlockReader block_reader() const;

  UniqueFd fd_;
  std::uint64_t file_length_ = 0;
  FileIdentity identity_;
  DatHeader header_;
  // Held by pointer so that how the entries are stored stays inside the library.
  std::unique_ptr<const EntryTable> entries_;
};

}  // namespace stavemoor::dat
