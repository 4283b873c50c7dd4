// JSON of the Region record and its parts.
#include <utility>

#include "stavemoor-cli/record_json_adl.h"

namespace stavemoor::dat::file_type {

using tools::f32_from_json;
using tools::f32_json;
using tools::Json;
namespace parts = tools::json_parts;

// Members are found by key when they are read back, so their order within the JSON object doesn't
// matter, but each key has to be present.
void to_json(Json& j, const TimeOfDay& t) {
  j = {{"word", t.word}, {"is_night", t.is_night}, {"name", t.name}};
}
void from_json(const Json& j, TimeOfDay& t) {
  j.at("word").get_to(t.word);
  j.at("is_night").get_to(t.is_night);
  j.at("name").get_to(t.name);
}

void to_json(Json& j, const Season& s) { j = {{"word", s.word}, {"name", s.name}}; }
void from_json(const Json& j, Season& s) {
  j.at("word").get_to(s.word);
  j.at("name").get_to(s.name);
}

// The nested lists are handed to the library, which finds the converter for an element type by
// argument-dependent lookup. That is why these functions stand in the namespace of the record
// types and are never called by name here.
void to_json(Json& j, const GameTime& g) {
  j = {{"zero_time", g.zero_time},       {"words", g.words},
       {"name", g.name},                 {"times_of_day", g.times_of_day},
       {"day_names", g.day_names},       {"seasons", g.seasons}};
}
void from_json(const Json& j, GameTime& g) {
  j.at("zero_time").get_to(g.zero_time);
  j.at("words").get_to(g.words);
  j.at("name").get_to(g.name);
  j.at("times_of_day").get_to(g.times_of_day);
  j.at("day_names").get_to(g.day_names);
  j.at("seasons").get_to(g.seasons);
}

void to_json(Json& j, const SkyTimeOfDay& s) { j = {{"words", s.words}, {"overrides", s.overrides}}; }
void from_json(const Json& j, SkyTimeOfDay& s) {
  j.at("words").get_to(s.words);
  j.at("overrides").get_to(s.overrides);
}

void to_json(Json& j, const DayGroup& d) {
  j = {{"word", d.word}, {"name", d.name}, {"sky_entries", d.sky_entries}, {"sky_times", d.sky_times}};
}
void from_json(const Json& j, DayGroup& d) {
  j.at("word").get_to(d.word);
  j.at("name").get_to(d.name);
  j.at("sky_entries").get_to(d.sky_entries);
  j.at("sky_times").get_to(d.sky_times);
}

void to_json(Json& j, const SkyDesc& s) {
  j = {{"value_a", s.value_a}, {"value_b", s.value_b}, {"day_groups", s.day_groups}};
}
// Reading goes down level by level: an exception from a nested element passes through this
// function too and leaves s partly filled, with the members before it already replaced.
void from_json(const Json& j, SkyDesc& s) {
  j.at("value_a").get_to(s.value_a);
  j.at("value_b").get_to(s.value_b);
  j.at("day_groups").get_to(s.day_groups);
}

void to_json(Json& j, const AmbientSTBDesc& a) { j = {{"word", a.word}, {"sounds", a.sounds}}; }
void from_json(const Json& j, AmbientSTBDesc& a) {
  j.at("word").get_to(a.word);
  j.at("sounds").get_to(a.sounds);
}

// The double braces matter for an object with a single member. The outer pair is the object and
// the inner one its key and value; with one pair the library would build a two-element array that
// starts with the text "ambients". The same goes for the other one-member records below.
void to_json(Json& j, const SoundDesc& s) { j = {{"ambients", s.ambients}}; }
void from_json(const Json& j, SoundDesc& s) { j.at("ambients").get_to(s.ambients); }

void to_json(Json& j, const RegionMisc& m) { j = {{"words", m.words}}; }
void from_json(const Json& j, RegionMisc& m) { j.at("words").get_to(m.words); }

// scene_ids holds 32-bit ids and is written as hex text, unlike scene_type_indices in TerrainType,
// which stays in the library's plain form.
void to_json(Json& j, const SceneType& s) {
  j = {{"word", s.word}, {"scene_ids", parts::hex32_list(s.scene_ids)}};
}
void from_json(const Json& j, SceneType& s) {
  j.at("word").get_to(s.word);
  // The list is built anew and assigned, so ids that s held before the call don't remain.
  s.scene_ids = parts::hex32_list_from(j.at("scene_ids"));
}

void to_json(Json& j, const SceneDesc& s) { j = {{"scene_types", s.scene_types}}; }
void from_json(const Json& j, SceneDesc& s) { j.at("scene_types").get_to(s.scene_types); }

void to_json(Json& j, const TerrainType& t) {
  j = {{"name", t.name}, {"word", t.word}, {"scene_type_indices", t.scene_type_indices}};
}
void from_json(const Json& j, TerrainType& t) {
  j.at("name").get_to(t.name);
  j.at("word").get_to(t.word);
  j.at("scene_type_indices").get_to(t.scene_type_indices);
}

void to_json(Json& j, const TerrainDesc& t) {
  j = {{"terrain_types", t.terrain_types}, {"words", t.words},     {"pairs_a", t.pairs_a},
       {"pairs_b", t.pairs_b},             {"pairs_c", t.pairs_c}, {"records", t.records}};
}
// The three pair lists are told apart by their keys alone, so exchanging two keys in just one of
// the two functions would swap their contents on the way through.
void from_json(const Json& j, TerrainDesc& t) {
  j.at("terrain_types").get_to(t.terrain_types);
  j.at("words").get_to(t.words);
  j.at("pairs_a").get_to(t.pairs_a);
  j.at("pairs_b").get_to(t.pairs_b);
  j.at("pairs_c").get_to(t.pairs_c);
  j.at("records").get_to(t.records);
}

void to_json(Json& j, const Region& r) {
  // The heights are converted one by one so that each passes through f32_json; handing the
  // container over whole would use the library's float conversion instead.
  Json heights = Json::array();
  for (const float h : r.land_heights) heights.push_back(f32_json(h));
  j = {{"header_words", r.header_words},
       {"name", r.name},
       {"land_settings", r.land_settings},
       {"land_heights", std::move(heights)},
       {"game_time", r.game_time},
       {"parts_mask", r.parts_mask},
       {"sky_desc", parts::optional_json(r.sky_desc)},
       {"sound_desc", parts::optional_json(r.sound_desc)},
       {"scene_desc", parts::optional_json(r.scene_desc)},
       {"terrain_desc", r.terrain_desc},
       {"region_misc", parts::optional_json(r.region_misc)}};
}
// parts_mask and the optional parts are read independently of each other: the mask is taken as
// written and isn't worked out from which parts are present.
void from_json(const Json& j, Region& r) {
  j.at("header_words").get_to(r.header_words);
  j.at("name").get_to(r.name);
  j.at("land_settings").get_to(r.land_settings);
  const Json& heights = j.at("land_heights");
  // The count has to match exactly, as the loop below indexes the const array unchecked. A list of
  // 255 would be read past its end, and the last entry of 257 would be ignored.
  if (heights.size() != r.land_heights.size())
    throw Json::other_error::create(501, "land_heights has 256 numbers", &heights);
  for (std::size_t i = 0; i < r.land_heights.size(); ++i) r.land_heights[i] = f32_from_json(heights[i]);
  j.at("game_time").get_to(r.game_time);
  j.at("parts_mask").get_to(r.parts_mask);
  // The four optional parts name their type because it can't be deduced from the Json argument.
  // terrain_desc isn't optional and is read straight into place.
  r.sky_desc = parts::optional_from<SkyDesc>(j.at("sky_desc"));
  r.sound_desc = parts::optional_from<SoundDesc>(j.at("sound_desc"));
  r.scene_desc = parts::optional_from<SceneDesc>(j.at("scene_desc"));
  j.at("terrain_desc").get_to(r.terrain_desc);
  r.region_misc = parts::optional_from<RegionMisc>(j.at("region_misc"));
}

}  // namespace stavemoor::dat::file_type
