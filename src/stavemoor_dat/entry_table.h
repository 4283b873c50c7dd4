// The storage behind an archive's Directory: the entries as loaded, then
// sorted by record id once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "stavemoor/dat/directory.h"

namespace stavemoor::dat {

// A growable array of entries. It grows with realloc, which moves a large
// block by remapping its pages instead of copying them: std::vector's copy on
// each doubling made a fresh process fault in twice the memory, and that took
// longer than reading a million-entry directory itself.
class EntryBuffer {
 public:
  EntryBuffer() = default;
  EntryBuffer(EntryBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  EntryBuffer& operator=(EntryBuffer&& other) noexcept;
  EntryBuffer(const EntryBuffer&) = delete;
  EntryBuffer& operator=(const EntryBuffer&) = delete;
  ~EntryBuffer();

  // False, with nothing appended, when memory runs out.
  [[nodiscard]] bool append(std::span<const DatFileEntry> entries);
  // Keeps the first `size` entries (at most size()).
  void truncate(std::size_t size);

  DatFileEntry* data() { return data_; }
  const DatFileEntry* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::span<DatFileEntry> entries() { return {data_, size_}; }
  std::span<const DatFileEntry> entries() const { return {data_, size_}; }

 private:
  DatFileEntry* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Every entry by record id, kept in one array sorted by id. A retail cell
// archive lists about a million records; a node-based hash map would cost a
// heap node per entry to build and to free, this costs 24 bytes an entry.
// Lookups are binary searches.
class EntryTable {
 public:
  // From entries in load order; of a repeated id the one loaded last is kept.
  static EntryTable from_load_order(EntryBuffer entries);
  // From entries in strictly ascending id order, taken as they are; nothing
  // when they are not in that order.
  [[nodiscard]] static std::optional<EntryTable> from_ascending(EntryBuffer entries);

  Directory view() const { return Directory(entries_.entries()); }
  const DatFileEntry* find(std::uint32_t id) const { return view().find(id); }
  std::size_t size() const { return entries_.size(); }

 private:
  EntryBuffer entries_;  // ascending ids, each once
};

}  // namespace stavemoor::dat
