// One open DAT archive: its header, its whole directory (loaded once at open)
// and positioned reads of record payloads by id. Immutable after open, so
// get_file is safe from many threads. Knows nothing of what records mean.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "stavemoor_dat/dat_error.h"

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

struct DatFileEntry {
  std::uint32_t bit_flags = 0;  // bit 0: payload compressed
  std::uint32_t id = 0;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  std::uint32_t timestamp = 0;
  std::uint32_t version = 0;
  friend bool operator==(const DatFileEntry&, const DatFileEntry&) = default;
};

// An archive's directory: every entry by record id, kept in one array sorted
// by id. A retail cell archive lists about a million records; a node-based
// hash map would cost a heap node per entry to build and to free, this costs
// 24 bytes an entry and one sort. Lookups are binary searches.
class EntryTable {
 public:
  // From entries in load order; of a repeated id the one loaded last is kept.
  static EntryTable from_load_order(std::vector<DatFileEntry> entries);

  // Walks (id, entry) pairs in ascending id order.
  class const_iterator {
   public:
    using value_type = std::pair<std::uint32_t, const DatFileEntry&>;
    explicit const_iterator(std::vector<DatFileEntry>::const_iterator at) : at_(at) {}
    value_type operator*() const { return {at_->id, *at_}; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    friend bool operator==(const const_iterator&, const const_iterator&) = default;

   private:
    std::vector<DatFileEntry>::const_iterator at_;
  };

  const DatFileEntry* find(std::uint32_t id) const;
  bool contains(std::uint32_t id) const { return find(id) != nullptr; }
  // Throws std::out_of_range for an id the archive does not list, as a map's at().
  const DatFileEntry& at(std::uint32_t id) const;
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator begin() const { return const_iterator(entries_.begin()); }
  const_iterator end() const { return const_iterator(entries_.end()); }

 private:
  std::vector<DatFileEntry> entries_;  // ascending ids, each once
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

  int fd_ = -1;
  std::uint64_t file_length_ = 0;
  DatHeader header_;
  Directory directory_;
};

}  // namespace stavemoor::dat
