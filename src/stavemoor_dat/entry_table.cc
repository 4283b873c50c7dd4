/*
 * Stores directory entries in a growable buffer and turns it into a table with one entry per id. A
 * loader appends entries to an EntryBuffer, then moves it into one of two EntryTable factories:
 * one sorts and removes repeated ids, the other accepts the buffer only if it is already in order.
 * Both leave ascending, unique ids, which the binary search in Directory::find needs.
 */
#include "entry_table.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

namespace stavemoor::dat {

// The memcpy in append relies on this too: neither it nor realloc runs a constructor or
// destructor.
static_assert(std::is_trivially_copyable_v<DatFileEntry>, "EntryBuffer moves entries with realloc");

EntryBuffer& EntryBuffer::operator=(EntryBuffer&& other) noexcept {
  // On self-assignment, free would release the very block that data_ then takes back.
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

EntryBuffer::~EntryBuffer() { std::free(data_); }

bool EntryBuffer::append(std::span<const DatFileEntry> entries) {
  if (entries.empty()) return true;
  // Half of the largest possible count, so that doubling a capacity below this limit still cannot
  // overflow the byte size given to realloc.
  constexpr std::size_t kMaxEntries =
      std::numeric_limits<std::size_t>::max() / sizeof(DatFileEntry) / 2;
  // Subtracting avoids overflow in size_ + entries.size(); size_ never exceeds kMaxEntries because
  // growth has to pass this check.
  if (entries.size() > kMaxEntries - size_) return false;
  const std::size_t needed = size_ + entries.size();
  if (needed > capacity_) {
    // A full buffer of 64 that gets one more entry grows to 128; an empty one given 200 grows to
    // exactly 200.
    const std::size_t capacity = std::max({needed, capacity_ * 2, std::size_t{64}});
    void* grown = std::realloc(data_, capacity * sizeof(DatFileEntry));
    // A failed realloc leaves the old block allocated, so data_ must keep pointing to it.
    if (grown == nullptr) return false;
    data_ = static_cast<DatFileEntry*>(grown);
    capacity_ = capacity;
  }
  std::memcpy(data_ + size_, entries.data(), entries.size_bytes());
  size_ = needed;
  return true;
}

void EntryBuffer::truncate(std::size_t size) { size_ = std::min(size, size_); }

EntryTable EntryTable::from_load_order(EntryBuffer entries) {
  const std::span<DatFileEntry> all = entries.entries();
  std::stable_sort(all.begin(), all.end(),
                   [](const DatFileEntry& a, const DatFileEntry& b) { return a.id < b.id; });
  // Equal ids sit in load order after the stable sort: keep the last of each run.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (i + 1 < all.size() && all[i + 1].id == all[i].id) continue;
    // Compacts in place: kept never passes i, so no unread entry is overwritten. Ids 5, 5, 7 leave
    // the second 5 and the 7, with kept at 2.
    all[kept++] = all[i];
  }
  entries.truncate(kept);
  EntryTable table;
  table.entries_ = std::move(entries);
  return table;
}

std::optional<EntryTable> EntryTable::from_ascending(EntryBuffer entries) {
  const std::span<const DatFileEntry> all = entries.entries();
  // Using >= makes equal neighbours count as out of order, so repeated ids are refused as well.
  const auto not_ascending = [](const DatFileEntry& a, const DatFileEntry& b) {
    return a.id >= b.id;
  };
  if (std::adjacent_find(all.begin(), all.end(), not_ascending) != all.end()) return std::nullopt;
  EntryTable table;
  table.entries_ = std::move(entries);
  return table;
}

const DatFileEntry* Directory::find(std::uint32_t id) const {
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                                   [](const DatFileEntry& e, std::uint32_t v) { return e.id < v; });
  // lower_bound gives the first id not below the one sought, which may be the end or a larger id;
  // searching 6 in 5, 7 stops at 7.
  return it != entries_.end() && it->id == id ? &*it : nullptr;
}

}  // namespace stavemoor::dat
