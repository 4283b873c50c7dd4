// Small helpers shared by the record encoders.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "stavemoor/common/error.h"

namespace stavemoor::dat_writer {

// A record that cannot be stored as asked.
[[nodiscard]] inline Result<void> encode_failure(std::string message) {
  return std::unexpected(Error(std::move(message)));
}

// A hash map's own order is unspecified; records are written in key order so
// the same value always gives the same bytes.
template <typename Map>
std::vector<typename Map::key_type> sorted_keys(const Map& map) {
  std::vector<typename Map::key_type> keys;
  keys.reserve(map.size());
  for (const auto& entry : map) keys.push_back(entry.first);
  std::ranges::sort(keys);
  return keys;
}

}  // namespace stavemoor::dat_writer
