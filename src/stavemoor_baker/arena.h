// Append-only storage of trivially copyable values, handed out as runs that
// never move. The object caches keep every Scene's objects, every mesh and
// every mesh outline here: views into it stay valid for the whole run, and
// the data a landblock uses lies packed side by side instead of in one heap
// block each, scattered among what the decoders allocated and freed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

namespace stavemoor::baker {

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

}  // namespace stavemoor::baker
