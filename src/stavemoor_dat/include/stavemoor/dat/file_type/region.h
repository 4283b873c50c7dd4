// The Region record: land height table, calendar, sky, sound, scene types and
// terrain types. The bake uses the heights, terrain types and scene types;
// everything before them must still be walked exactly as laid out.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stavemoor/common/export.h"
#include "stavemoor/dat/cursor.h"
#include "stavemoor/dat/file_type/game_time.h"

namespace stavemoor::dat::file_type {

// Region::parts_mask bits selecting the optional parts (read in this order:
// sky, sound, scene; the terrain part always follows, then misc).
inline constexpr std::uint32_t kRegionHasSky = 0x10;
inline constexpr std::uint32_t kRegionHasSound = 0x01;
inline constexpr std::uint32_t kRegionHasScenes = 0x02;
inline constexpr std::uint32_t kRegionHasMisc = 0x200;
inline constexpr std::size_t kLandHeightCount = 256;

struct SkyTimeOfDay {
  std::array<std::uint32_t, 11> words{};
  std::vector<std::array<std::uint32_t, 6>> overrides;
  friend bool operator==(const SkyTimeOfDay&, const SkyTimeOfDay&) = default;
};

struct DayGroup {
  std::uint32_t word = 0;
  std::string name;
  std::vector<std::array<std::uint32_t, 9>> sky_entries;
  std::vector<SkyTimeOfDay> sky_times;
  friend bool operator==(const DayGroup&, const DayGroup&) = default;
};

struct STAVEMOOR_EXPORT SkyDesc {
  std::uint64_t value_a = 0;
  std::uint64_t value_b = 0;
  std::vector<DayGroup> day_groups;
  friend bool operator==(const SkyDesc&, const SkyDesc&) = default;
  [[nodiscard]] static DecodeResult<SkyDesc> read(Cursor& cursor);
};

struct AmbientSTBDesc {
  std::uint32_t word = 0;
  std::vector<std::array<std::uint32_t, 5>> sounds;
  friend bool operator==(const AmbientSTBDesc&, const AmbientSTBDesc&) = default;
};

struct STAVEMOOR_EXPORT SoundDesc {
  std::vector<AmbientSTBDesc> ambients;
  friend bool operator==(const SoundDesc&, const SoundDesc&) = default;
  [[nodiscard]] static DecodeResult<SoundDesc> read(Cursor& cursor);
};

struct STAVEMOOR_EXPORT RegionMisc {
  std::array<std::uint32_t, 6> words{};
  friend bool operator==(const RegionMisc&, const RegionMisc&) = default;
  [[nodiscard]] static DecodeResult<RegionMisc> read(Cursor& cursor);
};

struct SceneType {
  std::uint32_t word = 0;
  std::vector<std::uint32_t> scene_ids;
  friend bool operator==(const SceneType&, const SceneType&) = default;
};

struct STAVEMOOR_EXPORT SceneDesc {
  std::vector<SceneType> scene_types;
  friend bool operator==(const SceneDesc&, const SceneDesc&) = default;
  [[nodiscard]] static DecodeResult<SceneDesc> read(Cursor& cursor);
};

struct TerrainType {
  std::string name;
  std::uint32_t word = 0;
  std::vector<std::uint32_t> scene_type_indices;
  friend bool operator==(const TerrainType&, const TerrainType&) = default;
};

struct STAVEMOOR_EXPORT TerrainDesc {
  std::vector<TerrainType> terrain_types;
  std::array<std::uint32_t, 2> words{};
  std::vector<std::array<std::uint32_t, 2>> pairs_a, pairs_b, pairs_c;
  std::vector<std::array<std::uint32_t, 11>> records;
  friend bool operator==(const TerrainDesc&, const TerrainDesc&) = default;
  [[nodiscard]] static DecodeResult<TerrainDesc> read(Cursor& cursor);
};

// The parts the bake does not use are decoded by their own unpack functions
// (declared with GameTime) and kept so that the encoder can round-trip them.
struct STAVEMOOR_EXPORT Region {
  std::array<std::uint32_t, 3> header_words{};
  std::string name;
  std::array<std::uint32_t, 8> land_settings{};
  std::array<float, kLandHeightCount> land_heights{};
  GameTime game_time;
  std::uint32_t parts_mask = 0;
  std::optional<SkyDesc> sky_desc;      // parts_mask & 0x10
  std::optional<SoundDesc> sound_desc;  // parts_mask & 0x01
  std::optional<SceneDesc> scene_desc;  // parts_mask & 0x02
  TerrainDesc terrain_desc;
  std::optional<RegionMisc> region_misc;  // parts_mask & 0x200
  friend bool operator==(const Region&, const Region&) = default;

  [[nodiscard]] static DecodeResult<Region> unpack(std::span<const std::uint8_t> bytes);
};

}  // namespace stavemoor::dat::file_type
