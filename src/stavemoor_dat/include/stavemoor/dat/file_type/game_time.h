// The Region's calendar part. Decoded and kept, not used by the bake.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "stavemoor/common/export.h"
#include "stavemoor/dat/cursor.h"

namespace stavemoor::dat::file_type {

struct TimeOfDay {
  std::uint32_t word = 0;
  bool is_night = false;  // a u32 stored as a boolean
  std::string name;
  friend bool operator==(const TimeOfDay&, const TimeOfDay&) = default;
};

struct STAVEMOOR_EXPORT Season {
  std::uint32_t word = 0;
  std::string name;
  friend bool operator==(const Season&, const Season&) = default;
  [[nodiscard]] static DecodeResult<Season> read(Cursor& cursor);
};

struct STAVEMOOR_EXPORT GameTime {
  std::uint64_t zero_time = 0;
  std::array<std::uint32_t, 3> words{};
  std::string name;
  std::vector<TimeOfDay> times_of_day;
  std::vector<std::string> day_names;
  std::vector<Season> seasons;
  friend bool operator==(const GameTime&, const GameTime&) = default;
  [[nodiscard]] static DecodeResult<GameTime> read(Cursor& cursor);
};

}  // namespace stavemoor::dat::file_type
