// An archive's directory entries and the table that finds them by record id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "stavemoor/common/export.h"

namespace stavemoor::dat {

// bit_flags bit 0: the payload is compressed.
inline constexpr std::uint32_t kCompressedFlag = 0x1;

struct DatFileEntry {
  std::uint32_t bit_flags = 0;  // kCompressedFlag, and bits no reader uses
  std::uint32_t id = 0;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  std::uint32_t timestamp = 0;
  std::uint32_t version = 0;
  [[nodiscard]] bool compressed() const { return (bit_flags & kCompressedFlag) != 0; }
  friend bool operator==(const DatFileEntry&, const DatFileEntry&) = default;
};

// A growable array of entries. It grows with realloc, which moves a large
// block by remapping its pages instead of copying them: std::vector's copy on
// each doubling made a fresh process fault in twice the memory, and that took
// longer than reading a million-entry directory itself.
class STAVEMOOR_EXPORT EntryBuffer {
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
class STAVEMOOR_EXPORT EntryTable {
 public:
  // From entries in load order; of a repeated id the one loaded last is kept.
  static EntryTable from_load_order(EntryBuffer entries);
  // From entries in strictly ascending id order, taken as they are; nothing
  // when they are not in that order.
  [[nodiscard]] static std::optional<EntryTable> from_ascending(EntryBuffer entries);

  // Walks (id, entry) pairs in ascending id order.
  class const_iterator {
   public:
    using value_type = std::pair<std::uint32_t, const DatFileEntry&>;
    explicit const_iterator(const DatFileEntry* at) : at_(at) {}
    value_type operator*() const { return {at_->id, *at_}; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    friend bool operator==(const const_iterator&, const const_iterator&) = default;

   private:
    const DatFileEntry* at_;
  };

  const DatFileEntry* find(std::uint32_t id) const;
  bool contains(std::uint32_t id) const { return find(id) != nullptr; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.size() == 0; }
  const_iterator begin() const { return const_iterator(entries_.data()); }
  const_iterator end() const { return const_iterator(entries_.data() + entries_.size()); }

 private:
  EntryBuffer entries_;  // ascending ids, each once
};

}  // namespace stavemoor::dat
