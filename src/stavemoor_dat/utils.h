// Readers shared by the record decoders: length-prefixed text and counted lists.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "stavemoor/dat/cursor.h"

namespace stavemoor::dat {

// Text behind a length of `width` bytes (1, 2 or 4), decoded by its first bytes:
// a single byte or no marker as Windows-1252, EF BB BF as UTF-8, FF FE as
// UTF-16LE, FE FF as UTF-16BE. Returns UTF-8; malformed text never fails.
// Reads no terminator and no padding: callers align afterwards.
[[nodiscard]] DecodeResult<std::string> read_pstring(Cursor& cursor, int width);

// A width-2 pstring followed by the alignment step, as every record lays out its text.
[[nodiscard]] DecodeResult<std::string> read_pstring16_aligned(Cursor& cursor);

// N u32 words stored as read.
template <std::size_t N>
[[nodiscard]] DecodeResult<std::array<std::uint32_t, N>> read_words(Cursor& cursor) {
  std::array<std::uint32_t, N> words{};
  for (std::uint32_t& word : words) {
    auto value = cursor.read_u32();
    if (!value) return std::unexpected(std::move(value).error());
    word = *value;
  }
  return words;
}

// `count` elements read one after another with `read_element`. Memory for the
// count is reserved only when the bytes left could hold it (each element takes
// at least `min_element_size` >= 1 bytes), so a corrupt count runs into end of
// data at the first missing element instead of driving a huge allocation.
template <typename ReadElement>
[[nodiscard]] auto read_list(Cursor& cursor, std::uint64_t count, std::uint64_t min_element_size,
                             ReadElement&& read_element)
    -> DecodeResult<std::vector<typename std::invoke_result_t<ReadElement&, Cursor&>::value_type>> {
  using T = typename std::invoke_result_t<ReadElement&, Cursor&>::value_type;
  std::vector<T> out;
  if (cursor.can_hold(count, min_element_size)) out.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    auto element = read_element(cursor);
    if (!element) return std::unexpected(std::move(element).error());
    out.push_back(std::move(*element));
  }
  return out;
}

// A u32 count followed by that many elements.
template <typename ReadElement>
[[nodiscard]] auto read_counted_list(Cursor& cursor, std::uint64_t min_element_size,
                                     ReadElement&& read_element)
    -> decltype(read_list(cursor, 0, min_element_size, read_element)) {
  auto count = cursor.read_u32();
  if (!count) return std::unexpected(std::move(count).error());
  return read_list(cursor, *count, min_element_size, read_element);
}

}  // namespace stavemoor::dat
