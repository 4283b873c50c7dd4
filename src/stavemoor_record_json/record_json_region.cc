// JSON of the Region record and its parts.
#include "json_fields.h"
#include "stavemoor/record_json/record_json_adl.h"

namespace stavemoor::dat::file_type {
namespace {

using namespace record_json::json_fields;

// A tuple is used because entries for members of different types can have different types
// themselves, which an array could not hold. Being constexpr, the table is built at compile time
// and does not depend on the start-up order of other globals.
constexpr auto kTimeOfDay =
    std::tuple{plain_field("word", &TimeOfDay::word), plain_field("is_night", &TimeOfDay::is_night),
               plain_field("name", &TimeOfDay::name)};
// The keys "word" and "name" also occur in kTimeOfDay without conflict. A key has to be unique
// only within its own table, where two entries with the same key would compete for one JSON value.
constexpr auto kSeason =
    std::tuple{plain_field("word", &Season::word), plain_field("name", &Season::name)};
// Renaming a C++ member needs a change only to the pointer here. Changing the quoted key alters
// the JSON format, and documents written with the old key no longer match it.
constexpr auto kGameTime = std::tuple{plain_field("zero_time", &GameTime::zero_time),
                                      plain_field("words", &GameTime::words),
                                      plain_field("name", &GameTime::name),
                                      plain_field("times_of_day", &GameTime::times_of_day),
                                      plain_field("day_names", &GameTime::day_names),
                                      plain_field("seasons", &GameTime::seasons)};
constexpr auto kSkyTimeOfDay = std::tuple{plain_field("words", &SkyTimeOfDay::words),
                                          plain_field("overrides", &SkyTimeOfDay::overrides)};
// sky_entries and sky_times are separate entries, and this table does not compare their contents
// or lengths. A relation between them that other code depends on has to be kept by whoever fills
// the DayGroup.
constexpr auto kDayGroup =
    std::tuple{plain_field("word", &DayGroup::word), plain_field("name", &DayGroup::name),
               plain_field("sky_entries", &DayGroup::sky_entries),
               plain_field("sky_times", &DayGroup::sky_times)};
constexpr auto kSkyDesc =
    std::tuple{plain_field("value_a", &SkyDesc::value_a), plain_field("value_b", &SkyDesc::value_b),
               plain_field("day_groups", &SkyDesc::day_groups)};
constexpr auto kAmbient = std::tuple{plain_field("word", &AmbientSTBDesc::word),
                                     plain_field("sounds", &AmbientSTBDesc::sounds)};
// With a single entry, the braces make a one-element tuple only because the helper's result is not
// itself a std::tuple; class template argument deduction would otherwise copy that tuple instead
// of wrapping it.
constexpr auto kSoundDesc = std::tuple{plain_field("ambients", &SoundDesc::ambients)};
constexpr auto kRegionMisc = std::tuple{plain_field("words", &RegionMisc::words)};
// scene_ids is the one member in this file that goes through hex_field, so its JSON form differs
// from that of word beside it, and edits to a document have to follow that form.
constexpr auto kSceneType = std::tuple{plain_field("word", &SceneType::word),
                                       hex_field("scene_ids", &SceneType::scene_ids)};
constexpr auto kSceneDesc = std::tuple{plain_field("scene_types", &SceneDesc::scene_types)};
constexpr auto kTerrainType =
    std::tuple{plain_field("name", &TerrainType::name), plain_field("word", &TerrainType::word),
               plain_field("scene_type_indices", &TerrainType::scene_type_indices)};
// Take care with the like-named pairs_a, pairs_b and pairs_c. Crossing a key with the wrong member
// still compiles, and a write followed by a read hides the mistake because both use this table.
// Only a comparison with the JSON text itself shows it.
constexpr auto kTerrainDesc = std::tuple{plain_field("terrain_types", &TerrainDesc::terrain_types),
                                         plain_field("words", &TerrainDesc::words),
                                         plain_field("pairs_a", &TerrainDesc::pairs_a),
                                         plain_field("pairs_b", &TerrainDesc::pairs_b),
                                         plain_field("pairs_c", &TerrainDesc::pairs_c),
                                         plain_field("records", &TerrainDesc::records)};
// land_heights alone uses f32_field here; the other entries use plain_field. parts_mask is written
// and read as the value held, without being worked out from the part entries that follow it.
constexpr auto kRegion = std::tuple{plain_field("header_words", &Region::header_words),
                                    plain_field("name", &Region::name),
                                    plain_field("land_settings", &Region::land_settings),
                                    f32_field("land_heights", &Region::land_heights),
                                    plain_field("game_time", &Region::game_time),
                                    plain_field("parts_mask", &Region::parts_mask),
                                    plain_field("sky_desc", &Region::sky_desc),
                                    plain_field("sound_desc", &Region::sound_desc),
                                    plain_field("scene_desc", &Region::scene_desc),
                                    plain_field("terrain_desc", &Region::terrain_desc),
                                    plain_field("region_misc", &Region::region_misc)};

}  // namespace

// The using-directive in the unnamed namespace also makes the field helpers visible here, while
// Json needs its record_json qualifier because this file does not import that name.
void to_json(record_json::Json& j, const TimeOfDay& v) { write_fields(j, v, kTimeOfDay); }
// The reader fills an object that already exists. When a caller asks the JSON library for a value
// by type, the library default-constructs one first and passes it here, so these types have to
// stay default-constructible.
void from_json(const record_json::Json& j, TimeOfDay& v) { read_fields(j, v, kTimeOfDay); }
void to_json(record_json::Json& j, const Season& v) { write_fields(j, v, kSeason); }
void from_json(const record_json::Json& j, Season& v) { read_fields(j, v, kSeason); }
void to_json(record_json::Json& j, const GameTime& v) { write_fields(j, v, kGameTime); }
void from_json(const record_json::Json& j, GameTime& v) { read_fields(j, v, kGameTime); }
void to_json(record_json::Json& j, const SkyTimeOfDay& v) { write_fields(j, v, kSkyTimeOfDay); }
void from_json(const record_json::Json& j, SkyTimeOfDay& v) { read_fields(j, v, kSkyTimeOfDay); }
void to_json(record_json::Json& j, const DayGroup& v) { write_fields(j, v, kDayGroup); }
void from_json(const record_json::Json& j, DayGroup& v) { read_fields(j, v, kDayGroup); }
void to_json(record_json::Json& j, const SkyDesc& v) { write_fields(j, v, kSkyDesc); }
void from_json(const record_json::Json& j, SkyDesc& v) { read_fields(j, v, kSkyDesc); }
// A table holds pointers to members of one struct. Passing the table of an unrelated struct by
// mistake therefore fails to compile instead of writing the wrong fields.
void to_json(record_json::Json& j, const AmbientSTBDesc& v) { write_fields(j, v, kAmbient); }
void from_json(const record_json::Json& j, AmbientSTBDesc& v) { read_fields(j, v, kAmbient); }
void to_json(record_json::Json& j, const SoundDesc& v) { write_fields(j, v, kSoundDesc); }
void from_json(const record_json::Json& j, SoundDesc& v) { read_fields(j, v, kSoundDesc); }
void to_json(record_json::Json& j, const RegionMisc& v) { write_fields(j, v, kRegionMisc); }
void from_json(const record_json::Json& j, RegionMisc& v) { read_fields(j, v, kRegionMisc); }
void to_json(record_json::Json& j, const SceneType& v) { write_fields(j, v, kSceneType); }
void from_json(const record_json::Json& j, SceneType& v) { read_fields(j, v, kSceneType); }
void to_json(record_json::Json& j, const SceneDesc& v) { write_fields(j, v, kSceneDesc); }
void from_json(const record_json::Json& j, SceneDesc& v) { read_fields(j, v, kSceneDesc); }
void to_json(record_json::Json& j, const TerrainType& v) { write_fields(j, v, kTerrainType); }
void from_json(const record_json::Json& j, TerrainType& v) { read_fields(j, v, kTerrainType); }
void to_json(record_json::Json& j, const TerrainDesc& v) { write_fields(j, v, kTerrainDesc); }
void from_json(const record_json::Json& j, TerrainDesc& v) { read_fields(j, v, kTerrainDesc); }
// Only kRegion is passed, so this pair settles just the top-level keys. A change to the keys of
// TimeOfDay, for example, belongs in kTimeOfDay and needs no edit here.
void to_json(record_json::Json& j, const Region& v) { write_fields(j, v, kRegion); }
void from_json(const record_json::Json& j, Region& v) { read_fields(j, v, kRegion); }

}  // namespace stavemoor::dat::file_type
