// Tables stored as a count of (key, value) entries. Like read_list, the count
// reserves memory only when the remaining bytes could hold it.
#pragma once

#include <cstdint>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "stavemoor/dat/cursor.h"

namespace stavemoor::dat {

// The type a reader yields on success.
template <typename Reader>
using ReaderOutput = typename std::invoke_result_t<Reader&, Cursor&>::value_type;

// `count` entries of a key then a value; a repeated key keeps the later value.
template <typename ReadKey, typename ReadValue>
[[nodiscard]] DecodeResult<std::unordered_map<ReaderOutput<ReadKey>, ReaderOutput<ReadValue>>>
read_keyed_table(Cursor& cursor, std::uint64_t count, std::uint64_t min_entry_size,
                 ReadKey read_key, ReadValue read_value) {
  std::unordered_map<ReaderOutput<ReadKey>, ReaderOutput<ReadValue>> table;
  if (cursor.can_hold(count, min_entry_size)) table.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    auto key = read_key(cursor);
    if (!key) return std::unexpected(std::move(key).error());
    auto value = read_value(cursor);
    if (!value) return std::unexpected(std::move(value).error());
    table.insert_or_assign(std::move(*key), std::move(*value));
  }
  return table;
}

}  // namespace stavemoor::dat
