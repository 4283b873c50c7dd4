// An archive's directory as readers see it: its entries by record id.
#pragma once

#include <cstddef>
#include <cstdint>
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

// A read-only view of an open archive's entries, each id once, in ascending
// id order. Valid while the archive it came from is.
class STAVEMOOR_EXPORT Directory {
 public:
  Directory() = default;
  explicit Directory(std::span<const DatFileEntry> ascending) : entries_(ascending) {}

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

  // Binary search; nothing when the archive has no record `id`.
  [[nodiscard]] const DatFileEntry* find(std::uint32_t id) const;
  [[nodiscard]] bool contains(std::uint32_t id) const { return find(id) != nullptr; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator begin() const { return const_iterator(entries_.data()); }
  const_iterator end() const { return const_iterator(entries_.data() + entries_.size()); }

 private:
  std::span<const DatFileEntry> entries_;
};

}  // namespace stavemoor::dat
