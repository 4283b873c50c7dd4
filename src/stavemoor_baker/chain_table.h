// Decoded records by where their bytes lie. Directory entries naming the same
// chain decode to the same record, so the caches decode each chain once
// however many ids an archive lists it under: an entry costs its archive 24
// bytes, while a decoded mesh or Scene can take megabytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "stavemoor/dat/dat_database.h"

namespace stavemoor::baker {

struct ChainKey {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  std::uint32_t flags = 0;  // a compressed and a stored chain differ
  friend bool operator==(const ChainKey&, const ChainKey&) = default;
};

struct ChainKeyHash {
  std::size_t operator()(const ChainKey& k) const {
    const std::uint64_t mixed = (std::uint64_t{k.offset} << 32 | k.size) * 0x9E3779B97F4A7C15u;
    return static_cast<std::size_t>(mixed ^ (mixed >> 29) ^ k.flags);
  }
};

template <typename Value>
class ChainTable {
 public:
  // What `load()` gave for an id listing the same chain as `id`, or else
  // load()'s answer, remembered for the chain. Ids the directory does not
  // list are loaded each time (they fail at once).
  template <typename Load>
  Value get(const dat::DatDatabase& archive, std::uint32_t id, Load load) {
    const dat::DatFileEntry* entry = archive.directory().find(id);
    if (entry == nullptr) return load();
    const ChainKey key{entry->offset, entry->size, entry->bit_flags};
    if (const auto found = values_.find(key); found != values_.end()) return found->second;
    Value value = load();
    values_.emplace(key, value);
    return value;
  }

 private:
  std::unordered_map<ChainKey, Value, ChainKeyHash> values_;
};

}  // namespace stavemoor::baker
