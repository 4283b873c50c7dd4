// One open DAT archive: its header, its whole directory (loaded once at open)
// and positioned reads of record payloads by id. Immutable after open, so
// get_file is safe from many threads. Knows nothing of what records mean.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "stavemoor/common/unique_fd.h"
#include "stavemoor/dat/dat_error.h"
#include "stavemoor/dat/entry_table.h"

namespace stavemoor::dat {

class BlockReader;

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

class DatDatabase {
 public:
  using Directory = EntryTable;

  // Opens the archive and loads its whole directory; nothing stays open on failure.
  [[nodiscard]] static DatResult<DatDatabase> open(const std::string& path);

  DatDatabase(DatDatabase&&) noexcept;
  DatDatabase& operator=(DatDatabase&&) noexcept;
  DatDatabase(const DatDatabase&) = delete;
  DatDatabase& operator=(const DatDatabase&) = delete;
  ~DatDatabase();

  // The record's bytes, decompressed when its entry says so.
  [[nodiscard]] DatResult<std::vector<std::uint8_t>> get_file(std::uint32_t id) const;

  const DatHeader& header() const { return header_; }
  const Directory& directory() const { return directory_; }

 private:
  DatDatabase() = default;
  BlockReader block_reader() const;

  UniqueFd fd_;
  std::uint64_t file_length_ = 0;
  DatHeader header_;
  Directory directory_;
};

}  // namespace stavemoor::dat
