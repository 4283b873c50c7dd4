// Append-only storage of trivially copyable values, handed out as stable
// contiguous runs. The object caches keep every Scene's objects and every
// mesh outline here, packed side by side: the candidate loop reads them for
// every landblock, and between landblocks the file I/O evicts them from the
// CPU caches. Packed, they come back in a few pages and lines instead of
// one scattered heap block each.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

namespace stavemoor::tools {

template <typename T>
class Arena {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  // A copy of `items` that stays where it is for the life of the arena.
  std::span<const T> copy(std::span<const T> items) {
    if (items.empty()) return {};
    if (capacity_ - used_ < items.size()) {
      capacity_ = std::max(kBlockItems, items.size());
      blocks_.push_back(std::make_unique_for_overwrite<T[]>(capacity_));
      used_ = 0;
    }
    T* const at = blocks_.back().get() + used_;
    std::copy(items.begin(), items.end(), at);
    used_ += items.size();
    return {at, items.size()};
  }

 private:
  static constexpr std::size_t kBlockItems = std::max<std::size_t>(1, 64 * 1024 / sizeof(T));
  std::vector<std::unique_ptr<T[]>> blocks_;
  std::size_t used_ = 0, capacity_ = 0;  // of the last block
};

}  // namespace stavemoor::tools
