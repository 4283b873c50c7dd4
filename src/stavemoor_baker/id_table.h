// Answers by record id in one open-addressed array. A whole-world bake asks
// the object caches for the same few thousand ids millions of times; a hit
// here is a probe or two on one contiguous table, without touching the
// scattered nodes of a std::unordered_map. Nothing is ever evicted, so no
// lookup falls back to a slower structure; the table is kept at most half full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace stavemoor::baker {

template <typename Value>
class IdTable {
 public:
  const Value* find(std::uint32_t id) const {
    if (slots_.empty()) return nullptr;
    for (std::size_t i = home(id, slots_.size());; i = (i + 1) & (slots_.size() - 1)) {
      const Slot& slot = slots_[i];
      if (!slot.filled) return nullptr;
      if (slot.id == id) return &slot.value;
    }
  }

  // Stores the answer for an id not yet in the table. The reference is
  // valid until the next insert.
  const Value& insert(std::uint32_t id, Value value) {
    if (2 * (count_ + 1) > slots_.size()) grow();
    ++count_;
    return place(slots_, id, std::move(value));
  }

  std::size_t size() const { return count_; }

 private:
  struct Slot {
    std::uint32_t id = 0;
    bool filled = false;
    Value value{};
  };
  static constexpr std::size_t kFirstSlots = 1024;

  // Fibonacci hashing onto a power-of-two table: record ids differ mostly in
  // their low bits, and the multiply spreads them over the high ones.
  static std::size_t home(std::uint32_t id, std::size_t slots) {
    const std::uint64_t mixed = std::uint64_t{id} * 0x9E3779B97F4A7C15u;
    return static_cast<std::size_t>(mixed >> 32) & (slots - 1);
  }

  static Value& place(std::vector<Slot>& slots, std::uint32_t id, Value value) {
    std::size_t i = home(id, slots.size());
    while (slots[i].filled) i = (i + 1) & (slots.size() - 1);
    slots[i] = Slot{id, true, std::move(value)};
    return slots[i].value;
  }

  void grow() {
    std::vector<Slot> larger(slots_.empty() ? kFirstSlots : 2 * slots_.size());
    for (Slot& slot : slots_)
      if (slot.filled) place(larger, slot.id, std::move(slot.value));
    slots_ = std::move(larger);
  }

  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

}  // namespace stavemoor::baker
