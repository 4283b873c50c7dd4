/*
 * Writes a Region front to back: header, name, land settings and heights, game time, the parts
 * mask, then the parts. Small generic helpers handle fixed word arrays, padded texts and counted
 * lists, and the per-part functions combine them, nesting lists through lambdas. All of them
 * append to the same ByteWriter, which matters because align4 pads by the total size so far; a
 * nested part encoded into its own writer could be padded differently. The first error ends the
 * encoding and no bytes are returned.
 */
#include "stavemoor_dat_writer/region_encoder.h"

#include <fmt/format.h>

#include "stavemoor_dat_writer/byte_writer.h"
#include "stavemoor_dat_writer/pstring_encoder.h"

namespace stavemoor::dat_writer {
namespace {

using namespace dat::file_type;

// N is part of the type, so no count is written and the reader must expect the same number of
// words.
template <std::size_t N>
void write_words(ByteWriter& out, const std::array<std::uint32_t, N>& words) {
  for (std::uint32_t w : words) out.u32(w);
}

template <std::size_t N>
void write_aligned_words(ByteWriter& out, const std::array<std::uint32_t, N>& words) {
  write_words(out, words);
  // Whole words don't change the alignment, so this adds zeros only when the writer was off a
  // multiple of four beforehand.
  out.align4();
}

// The u16 length and the text are padded together: from an aligned start, 5 bytes of text take 2 +
// 5 + 1 zero = 8.
Result<void> write_text(ByteWriter& out, const std::string& text) {
  STAVEMOOR_RETURN_IF_ERROR(write_pstring16(out, text));
  out.align4();
  return {};
}

// A u32 count, then each element with `write_element` (void or Result<void>).
template <typename T, typename WriteElement>
Result<void> write_list(ByteWriter& out, const std::vector<T>& list, WriteElement write_element) {
  out.u32(static_cast<std::uint32_t>(list.size()));
  for (const T& element : list) {
    // The decltype only inspects the return type and calls nothing. Choosing at compile time lets
    // plain writers such as write_words<5> and failing ones such as write_text be passed alike,
    // with errors still stopping the list.
    if constexpr (std::is_void_v<decltype(write_element(out, element))>) {
      write_element(out, element);
    } else {
      STAVEMOOR_RETURN_IF_ERROR(write_element(out, element));
    }
  }
  return {};
}

// A free function in the shape write_list expects of its callback, for lists of plain ids and
// indices.
void write_u32(ByteWriter& out, std::uint32_t v) { out.u32(v); }

Result<void> write_game_time(ByteWriter& out, const GameTime& g) {
  out.u64(g.zero_time);
  write_words(out, g.words);
  STAVEMOOR_RETURN_IF_ERROR(write_text(out, g.name));
  STAVEMOOR_RETURN_IF_ERROR(write_list(out, g.times_of_day, [](ByteWriter& o, const TimeOfDay& t) {
    o.u32(t.word);
    // The flag takes a full 32-bit word holding 0 or 1.
    o.u32(t.is_night ? 1 : 0);
    return write_text(o, t.name);
  }));
  STAVEMOOR_RETURN_IF_ERROR(write_list(out, g.day_names, write_text));
  return write_list(out, g.seasons, [](ByteWriter& o, const Season& s) {
    o.u32(s.word);
    return write_text(o, s.name);
  });
}

Result<void> write_sky(ByteWriter& out, const SkyDesc& sky) {
  out.u64(sky.value_a);
  out.u64(sky.value_b);
  out.align4();
  return write_list(out, sky.day_groups, [](ByteWriter& o, const DayGroup& g) -> Result<void> {
    o.u32(g.word);
    STAVEMOOR_RETURN_IF_ERROR(write_text(o, g.name));
    STAVEMOOR_RETURN_IF_ERROR(write_list(o, g.sky_entries, write_aligned_words<9>));
    // Lists nest here: each sky time is followed at once by its own counted overrides, before the
    // next sky time. An empty overrides list still writes its count of 0.
    return write_list(o, g.sky_times, [](ByteWriter& o2, const SkyTimeOfDay& t) {
      write_aligned_words(o2, t.words);
      return write_list(o2, t.overrides, write_aligned_words<6>);
    });
  });
}

Result<void> write_sound(ByteWriter& out, const SoundDesc& sound) {
  return write_list(out, sound.ambients, [](ByteWriter& o, const AmbientSTBDesc& a) {
    o.u32(a.word);
    return write_list(o, a.sounds, write_words<5>);
  });
}

Result<void> write_scenes(ByteWriter& out, const SceneDesc& scenes) {
  return write_list(out, scenes.scene_types, [](ByteWriter& o, const SceneType& t) {
    o.u32(t.word);
    return write_list(o, t.scene_ids, write_u32);
  });
}

Result<void> write_terrain(ByteWriter& out, const TerrainDesc& terrain) {
  STAVEMOOR_RETURN_IF_ERROR(write_list(out, terrain.terrain_types,
                                       [](ByteWriter& o, const TerrainType& t) -> Result<void> {
                                         // The name precedes the word here, the reverse of the day
                                         // groups and seasons.
                                         STAVEMOOR_RETURN_IF_ERROR(write_text(o, t.name));
                                         o.u32(t.word);
                                         return write_list(o, t.scene_type_indices, write_u32);
                                       }));
  write_words(out, terrain.words);
  // The three pair lists have the same element layout but separate counts, so their order is all
  // that tells them apart.
  STAVEMOOR_RETURN_IF_ERROR(write_list(out, terrain.pairs_a, write_words<2>));
  STAVEMOOR_RETURN_IF_ERROR(write_list(out, terrain.pairs_b, write_words<2>));
  STAVEMOOR_RETURN_IF_ERROR(write_list(out, terrain.pairs_c, write_words<2>));
  return write_list(out, terrain.records, write_words<11>);
}

// Writes an optional part when its mask bit is set; the two must agree.
template <typename Part, typename WritePart>
Result<void> write_part_if(ByteWriter& out, std::uint32_t mask, std::uint32_t bit,
                           const std::optional<Part>& part, std::string_view name,
                           WritePart write_part) {
  // Either mismatch fails: a set bit would announce a part that isn't there, and a part without
  // its bit would be dropped silently by the return below or misread. Once they agree, testing
  // `part` is enough.
  if (((mask & bit) != 0) != part.has_value()) {
    return std::unexpected(
        Error(fmt::format("parts_mask bit 0x{:x} and the presence of {} disagree", bit, name)));
  }
  if (!part) return {};
  return write_part(out, *part);
}

}  // namespace

Result<std::vector<std::uint8_t>> encode(const Region& r) {
  ByteWriter out;
  write_words(out, r.header_words);
  STAVEMOOR_RETURN_IF_ERROR(write_text(out, r.name));
  write_words(out, r.land_settings);
  for (float h : r.land_heights) out.f32(h);
  STAVEMOOR_RETURN_IF_ERROR(write_game_time(out, r.game_time));
  // The mask precedes the parts it describes and is written whole, including bits that no part
  // here checks.
  out.u32(r.parts_mask);
  const std::uint32_t mask = r.parts_mask;
  STAVEMOOR_RETURN_IF_ERROR(
      write_part_if(out, mask, kRegionHasSky, r.sky_desc, "sky_desc", write_sky));
  STAVEMOOR_RETURN_IF_ERROR(
      write_part_if(out, mask, kRegionHasSound, r.sound_desc, "sound_desc", write_sound));
  STAVEMOOR_RETURN_IF_ERROR(
      write_part_if(out, mask, kRegionHasScenes, r.scene_desc, "scene_desc", write_scenes));
  // Terrain has no mask bit and is written every time, between the scenes and the misc part.
  STAVEMOOR_RETURN_IF_ERROR(write_terrain(out, r.terrain_desc));
  // The lambda is needed because write_part_if returns the callback's result, and write_words
  // returns void.
  STAVEMOOR_RETURN_IF_ERROR(write_part_if(out, mask, kRegionHasMisc, r.region_misc, "region_misc",
                                          [](ByteWriter& o, const RegionMisc& m) -> Result<void> {
                                            write_words(o, m.words);
                                            return {};
                                          }));
  return std::move(out).take();
}

}  // namespace stavemoor::dat_writer
