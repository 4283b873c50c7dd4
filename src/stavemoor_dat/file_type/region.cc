/*
 * Decodes a Region record: header words, name, land settings and heights, game time, then a mask
 * that announces the optional parts. Each part is built from small entry readers, mostly passed to
 * read_counted_list with the smallest size of an entry. All readers advance the same cursor, so
 * the order of statements is the file layout. An error in a nested list ends the whole decode.
 */
#include "stavemoor/dat/file_type/region.h"

#include "stavemoor/common/error.h"
#include "utils.h"

namespace stavemoor::dat::file_type {
namespace {

// Bytes read by the smallest entry of each list, to bound a declared count.
constexpr std::uint64_t kCountSize = 4;
// Matches read_day_group with an empty name and two empty lists: 4 + 2 + 4 + 4 = 14 bytes. If a
// reader gains or loses a field, its minimum must follow; one set too high would refuse valid
// lists.
constexpr std::uint64_t kMinDayGroupSize = 4 + 2 + kCountSize + kCountSize;
// Eleven words and the count of an empty override list, 48 bytes.
constexpr std::uint64_t kMinSkyTimeSize = 11 * 4 + kCountSize;
constexpr std::uint64_t kMinAmbientSize = 4 + kCountSize;
constexpr std::uint64_t kMinSceneTypeSize = 4 + kCountSize;
constexpr std::uint64_t kMinTerrainTypeSize = 2 + 4 + kCountSize;

// N words followed by the alignment step.
template <std::size_t N>
DecodeResult<std::array<std::uint32_t, N>> read_aligned_words(Cursor& c) {
  STAVEMOOR_ASSIGN_OR_RETURN(auto words, read_words<N>(c));
  // The words are whole multiples of 4, so this moves only when they began off alignment: nine
  // words from position 10 end at 46 and the cursor goes to 48. Passing the end here is no error;
  // only a later read would fail.
  STAVEMOOR_RETURN_IF_ERROR(c.align4());
  return words;
}

DecodeResult<std::vector<std::uint32_t>> read_u32_list(Cursor& c) {
  return read_counted_list(c, 4, [](Cursor& in) { return in.read_u32(); });
}

DecodeResult<SkyTimeOfDay> read_sky_time(Cursor& c) {
  SkyTimeOfDay t;
  STAVEMOOR_ASSIGN_OR_RETURN(t.words, read_aligned_words<11>(c));
  STAVEMOOR_ASSIGN_OR_RETURN(t.overrides, read_counted_list(c, 6 * 4, read_aligned_words<6>));
  return t;
}

DecodeResult<DayGroup> read_day_group(Cursor& c) {
  DayGroup g;
  STAVEMOOR_ASSIGN_OR_RETURN(g.word, c.read_u32());
  STAVEMOOR_ASSIGN_OR_RETURN(g.name, read_pstring16_aligned(c));
  // The minimum counts the words but not the alignment step, which needs no bytes to be present
  // after the last entry.
  STAVEMOOR_ASSIGN_OR_RETURN(g.sky_entries, read_counted_list(c, 9 * 4, read_aligned_words<9>));
  STAVEMOOR_ASSIGN_OR_RETURN(g.sky_times, read_counted_list(c, kMinSkyTimeSize, read_sky_time));
  return g;
}

DecodeResult<AmbientSTBDesc> read_ambient(Cursor& c) {
  AmbientSTBDesc a;
  STAVEMOOR_ASSIGN_OR_RETURN(a.word, c.read_u32());
  // These entries are packed: read_words has no alignment step, unlike the sky lists.
  STAVEMOOR_ASSIGN_OR_RETURN(a.sounds, read_counted_list(c, 5 * 4, read_words<5>));
  return a;
}

DecodeResult<SceneType> read_scene_type(Cursor& c) {
  SceneType t;
  STAVEMOOR_ASSIGN_OR_RETURN(t.word, c.read_u32());
  STAVEMOOR_ASSIGN_OR_RETURN(t.scene_ids, read_u32_list(c));
  return t;
}

DecodeResult<TerrainType> read_terrain_type(Cursor& c) {
  TerrainType t;
  // The name comes before the word here, the reverse of DayGroup.
  STAVEMOOR_ASSIGN_OR_RETURN(t.name, read_pstring16_aligned(c));
  STAVEMOOR_ASSIGN_OR_RETURN(t.word, c.read_u32());
  STAVEMOOR_ASSIGN_OR_RETURN(t.scene_type_indices, read_u32_list(c));
  return t;
}

DecodeResult<std::array<float, kLandHeightCount>> read_land_heights(Cursor& c) {
  std::array<float, kLandHeightCount> heights{};
  // No count is stored: exactly kLandHeightCount floats are read, and a short record fails at the
  // first one missing.
  for (float& h : heights) {
    STAVEMOOR_ASSIGN_OR_RETURN(h, c.read_f32());
  }
  return heights;
}

// Reads a part only when its bit is set in the mask.
template <typename Part>
DecodeResult<std::optional<Part>> read_part_if(Cursor& c, std::uint32_t mask, std::uint32_t bit) {
  // A clear bit is a success holding an empty optional and consumes no bytes, so callers can tell
  // an absent part from a failed one.
  if ((mask & bit) == 0) return std::optional<Part>();
  STAVEMOOR_ASSIGN_OR_RETURN(Part part, Part::read(c));
  return std::optional<Part>(std::move(part));
}

}  // namespace

DecodeResult<SkyDesc> SkyDesc::read(Cursor& c) {
  SkyDesc s;
  STAVEMOOR_ASSIGN_OR_RETURN(s.value_a, c.read_u64());
  STAVEMOOR_ASSIGN_OR_RETURN(s.value_b, c.read_u64());
  // Sixteen bytes were just read, so this moves only if the part began off alignment: a start at
  // 18 gives 34, then 36.
  STAVEMOOR_RETURN_IF_ERROR(c.align4());
  STAVEMOOR_ASSIGN_OR_RETURN(s.day_groups, read_counted_list(c, kMinDayGroupSize, read_day_group));
  return s;
}

DecodeResult<SoundDesc> SoundDesc::read(Cursor& c) {
  SoundDesc s;
  STAVEMOOR_ASSIGN_OR_RETURN(s.ambients, read_counted_list(c, kMinAmbientSize, read_ambient));
  return s;
}

DecodeResult<SceneDesc> SceneDesc::read(Cursor& c) {
  SceneDesc s;
  STAVEMOOR_ASSIGN_OR_RETURN(s.scene_types,
                             read_counted_list(c, kMinSceneTypeSize, read_scene_type));
  return s;
}

DecodeResult<TerrainDesc> TerrainDesc::read(Cursor& c) {
  TerrainDesc t;
  STAVEMOOR_ASSIGN_OR_RETURN(t.terrain_types,
                             read_counted_list(c, kMinTerrainTypeSize, read_terrain_type));
  STAVEMOOR_ASSIGN_OR_RETURN(t.words, read_words<2>(c));
  // The three pair lists have the same shape, so swapping them would still decode but would
  // exchange their contents.
  STAVEMOOR_ASSIGN_OR_RETURN(t.pairs_a, read_counted_list(c, 2 * 4, read_words<2>));
  STAVEMOOR_ASSIGN_OR_RETURN(t.pairs_b, read_counted_list(c, 2 * 4, read_words<2>));
  STAVEMOOR_ASSIGN_OR_RETURN(t.pairs_c, read_counted_list(c, 2 * 4, read_words<2>));
  STAVEMOOR_ASSIGN_OR_RETURN(t.records, read_counted_list(c, 11 * 4, read_words<11>));
  return t;
}

DecodeResult<RegionMisc> RegionMisc::read(Cursor& c) {
  RegionMisc m;
  STAVEMOOR_ASSIGN_OR_RETURN(m.words, read_words<6>(c));
  return m;
}

DecodeResult<Region> Region::unpack(std::span<const std::uint8_t> bytes) {
  Cursor c(bytes);
  Region r;
  STAVEMOOR_ASSIGN_OR_RETURN(r.header_words, read_words<3>(c));
  STAVEMOOR_ASSIGN_OR_RETURN(r.name, read_pstring16_aligned(c));
  STAVEMOOR_ASSIGN_OR_RETURN(r.land_settings, read_words<8>(c));
  STAVEMOOR_ASSIGN_OR_RETURN(r.land_heights, read_land_heights(c));
  STAVEMOOR_ASSIGN_OR_RETURN(r.game_time, GameTime::read(c));
  // The mask comes after the game time, not in the header, and must be read before any optional
  // part.
  STAVEMOOR_ASSIGN_OR_RETURN(r.parts_mask, c.read_u32());
  STAVEMOOR_ASSIGN_OR_RETURN(r.sky_desc, read_part_if<SkyDesc>(c, r.parts_mask, kRegionHasSky));
  STAVEMOOR_ASSIGN_OR_RETURN(r.sound_desc,
                             read_part_if<SoundDesc>(c, r.parts_mask, kRegionHasSound));
  STAVEMOOR_ASSIGN_OR_RETURN(r.scene_desc,
                             read_part_if<SceneDesc>(c, r.parts_mask, kRegionHasScenes));
  // Terrain has no mask bit and is read in every region, between the optional scenes and the
  // optional misc part.
  STAVEMOOR_ASSIGN_OR_RETURN(r.terrain_desc, TerrainDesc::read(c));
  STAVEMOOR_ASSIGN_OR_RETURN(r.region_misc,
                             read_part_if<RegionMisc>(c, r.parts_mask, kRegionHasMisc));
  return r;
}

}  // namespace stavemoor::dat::file_type
