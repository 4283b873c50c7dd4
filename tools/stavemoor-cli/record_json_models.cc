// JSON of the Scene, SetupModel and GfxObj records and their parts.
#include <fmt/format.h>

#include <charconv>
#include <string>

#include "stavemoor-cli/record_json_adl.h"

namespace stavemoor::tools::json_parts {

// Starting from Json::array() makes an empty list come out as [], where a default Json that
// nothing was pushed to would stay null.
Json hex32_list(const std::vector<std::uint32_t>& ids) {
  Json out = Json::array();
  for (const std::uint32_t id : ids) out.push_back(hex32_json(id));
  return out;
}

// Order and duplicates are kept as they stand. A null iterates as nothing and so gives an empty
// list, and an element that hex32_from_json refuses ends the whole conversion.
std::vector<std::uint32_t> hex32_list_from(const Json& json) {
  std::vector<std::uint32_t> ids;
  for (const Json& id : json) ids.push_back(hex32_from_json(id));
  return ids;
}

}  // namespace stavemoor::tools::json_parts

namespace stavemoor::dat::file_type {
namespace {

using tools::f32_from_json;
using tools::f32_json;
using tools::hex32_from_json;
using tools::hex32_json;
using tools::Json;
namespace parts = tools::json_parts;

// Raw bytes as lower-case hex digit pairs.
Json bytes_json(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  // The zero padding gives each byte exactly two digits, which bytes_from relies on when it cuts
  // the text into pairs: the bytes 0, 10 and 255 become "000aff".
  for (const std::uint8_t b : bytes) text += fmt::format("{:02x}", b);
  return text;
}
std::vector<std::uint8_t> bytes_from(const Json& j) {
  // get_ref throws when the value isn't a string. The reference points into j, so the text isn't
  // copied.
  const std::string& text = j.get_ref<const std::string&>();
  // Without this test the division below would round down and lose the last digit: "abc" would
  // give one byte and drop the c.
  if (text.size() % 2 != 0) throw Json::other_error::create(501, "odd number of hex digits", &j);
  std::vector<std::uint8_t> bytes(text.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char* at = text.data() + 2 * i;
    // from_chars stops at the first character that isn't a digit and still reports success if it
    // has read one, so "1g" would pass as 1. Comparing end with at + 2 catches that. Two hex
    // digits are at most 255 and fit the byte, and upper-case digits are accepted too.
    const auto [end, ec] = std::from_chars(at, at + 2, bytes[i], 16);
    if (ec != std::errc() || end != at + 2)
      throw Json::other_error::create(501, "not a hex byte string", &j);
  }
  return bytes;
}

}  // namespace

// The float members go through f32_json here and f32_from_json below, not through the library's
// own number conversion. Change a member's helper in both functions or in neither.
void to_json(Json& j, const ObjectDesc& o) {
  j = {{"obj_id", hex32_json(o.obj_id)},
       {"anchor", o.anchor},
       {"frequency", f32_json(o.frequency)},
       {"offset_range_x", f32_json(o.offset_range_x)},
       {"offset_range_y", f32_json(o.offset_range_y)},
       {"min_scale", f32_json(o.min_scale)},
       {"max_scale", f32_json(o.max_scale)},
       {"max_rotation", f32_json(o.max_rotation)},
       {"min_slope", f32_json(o.min_slope)},
       {"max_slope", f32_json(o.max_slope)},
       {"extra_a", o.extra_a},
       {"extra_b", o.extra_b},
       {"not_scenery", o.not_scenery}};
}
void from_json(const Json& j, ObjectDesc& o) {
  o.obj_id = hex32_from_json(j.at("obj_id"));
  j.at("anchor").get_to(o.anchor);
  o.frequency = f32_from_json(j.at("frequency"));
  o.offset_range_x = f32_from_json(j.at("offset_range_x"));
  o.offset_range_y = f32_from_json(j.at("offset_range_y"));
  o.min_scale = f32_from_json(j.at("min_scale"));
  o.max_scale = f32_from_json(j.at("max_scale"));
  o.max_rotation = f32_from_json(j.at("max_rotation"));
  o.min_slope = f32_from_json(j.at("min_slope"));
  o.max_slope = f32_from_json(j.at("max_slope"));
  j.at("extra_a").get_to(o.extra_a);
  j.at("extra_b").get_to(o.extra_b);
  j.at("not_scenery").get_to(o.not_scenery);
}

void to_json(Json& j, const Scene& s) { j = {{"first_word", s.first_word}, {"objects", s.objects}}; }
void from_json(const Json& j, Scene& s) {
  j.at("first_word").get_to(s.first_word);
  j.at("objects").get_to(s.objects);
}

// part_id uses the library's own conversion and not the hex form that obj_id has above, so the
// reader takes it back with get_to.
void to_json(Json& j, const LocationType& l) {
  j = {{"part_id", l.part_id}, {"frame", l.frame}};
}
void from_json(const Json& j, LocationType& l) {
  j.at("part_id").get_to(l.part_id);
  j.at("frame").get_to(l.frame);
}

void to_json(Json& j, const CylSphere& c) {
  j = {{"origin", c.origin}, {"radius", f32_json(c.radius)}, {"height", f32_json(c.height)}};
}
void from_json(const Json& j, CylSphere& c) {
  j.at("origin").get_to(c.origin);
  c.radius = f32_from_json(j.at("radius"));
  c.height = f32_from_json(j.at("height"));
}

// The color is written as one 32-bit hex word and isn't split into channels.
void to_json(Json& j, const LightInfo& l) {
  j = {{"viewer_space_location", l.viewer_space_location},
       {"color", hex32_json(l.color)},
       {"intensity", f32_json(l.intensity)},
       {"falloff", f32_json(l.falloff)},
       {"cone_angle", f32_json(l.cone_angle)}};
}
void from_json(const Json& j, LightInfo& l) {
  j.at("viewer_space_location").get_to(l.viewer_space_location);
  l.color = hex32_from_json(j.at("color"));
  l.intensity = f32_from_json(j.at("intensity"));
  l.falloff = f32_from_json(j.at("falloff"));
  l.cone_angle = f32_from_json(j.at("cone_angle"));
}

// The payload is carried as uninterpreted bytes, so neither direction needs to know what a given
// hook_type stores in it.
void to_json(Json& j, const AnimationHook& h) {
  j = {{"hook_type", h.hook_type}, {"hook_param", h.hook_param}, {"payload", bytes_json(h.payload)}};
}
void from_json(const Json& j, AnimationHook& h) {
  j.at("hook_type").get_to(h.hook_type);
  j.at("hook_param").get_to(h.hook_param);
  h.payload = bytes_from(j.at("payload"));
}

void to_json(Json& j, const PlacementType& p) { j = {{"frames", p.frames}, {"hooks", p.hooks}}; }
void from_json(const Json& j, PlacementType& p) {
  j.at("frames").get_to(p.frames);
  j.at("hooks").get_to(p.hooks);
}

void to_json(Json& j, const SetupModel& m) {
  Json trailing = Json::array();
  // An empty slot is written as null and not skipped, because the position in the list is what
  // tells the slots apart. If only the third is empty, index 2 holds null and the fourth id stays
  // at index 3.
  for (const auto& id : m.trailing_ids) trailing.push_back(id ? hex32_json(*id) : Json(nullptr));
  j = {{"id", hex32_json(m.id)},
       {"flags", m.flags},
       {"parts", parts::hex32_list(m.parts)},
       {"part_words", m.part_words},
       {"part_vectors", m.part_vectors},
       {"locations_a", parts::keyed_json(m.locations_a)},
       {"locations_b", parts::keyed_json(m.locations_b)},
       {"placements", parts::keyed_json(m.placements)},
       {"cyl_spheres", m.cyl_spheres},
       {"spheres", m.spheres},
       {"raw_words", m.raw_words},
       {"sphere_a", m.sphere_a},
       {"sphere_b", m.sphere_b},
       {"lights", parts::keyed_json(m.lights)},
       {"trailing_ids", std::move(trailing)}};
}
// Each key is required, and an exception partway leaves m with some members new and some old.
void from_json(const Json& j, SetupModel& m) {
  m.id = hex32_from_json(j.at("id"));
  j.at("flags").get_to(m.flags);
  m.parts = parts::hex32_list_from(j.at("parts"));
  j.at("part_words").get_to(m.part_words);
  j.at("part_vectors").get_to(m.part_vectors);
  // The result type can't be deduced from the Json argument, so it is named. Taking it from the
  // member with decltype keeps the two in step if the member's type changes.
  m.locations_a = parts::keyed_from<decltype(m.locations_a)>(j.at("locations_a"));
  m.locations_b = parts::keyed_from<decltype(m.locations_b)>(j.at("locations_b"));
  m.placements = parts::keyed_from<decltype(m.placements)>(j.at("placements"));
  j.at("cyl_spheres").get_to(m.cyl_spheres);
  j.at("spheres").get_to(m.spheres);
  j.at("raw_words").get_to(m.raw_words);
  j.at("sphere_a").get_to(m.sphere_a);
  j.at("sphere_b").get_to(m.sphere_b);
  m.lights = parts::keyed_from<decltype(m.lights)>(j.at("lights"));
  const Json& trailing = j.at("trailing_ids");
  // This must come before the loop, which indexes the const array without a bounds check of its
  // own.
  if (trailing.size() != m.trailing_ids.size())
    throw Json::other_error::create(501, "trailing_ids has 5 entries", &trailing);
  // Null turns back into an empty slot, the reverse of what to_json writes. The id is wrapped in
  // std::optional because std::nullopt and a plain integer have no common type for the conditional
  // expression.
  for (std::size_t i = 0; i < m.trailing_ids.size(); ++i)
    m.trailing_ids[i] = trailing[i].is_null() ? std::nullopt
                                              : std::optional(hex32_from_json(trailing[i]));
}

// surfaces is a list of hex ids, the two polygon groups go through the keyed helper and the two
// trees through the optional one. Each has its matching reader in from_json, so a member has to
// change helpers on both sides together.
void to_json(Json& j, const GfxObj& g) {
  j = {{"id", hex32_json(g.id)},
       {"flags", g.flags},
       {"surfaces", parts::hex32_list(g.surfaces)},
       {"vertex_array", g.vertex_array},
       {"polygons_a", parts::keyed_json(g.polygons_a)},
       {"bsp_a", parts::optional_json(g.bsp_a)},
       {"ref_point", g.ref_point},
       {"polygons_b", parts::keyed_json(g.polygons_b)},
       {"bsp_b", parts::optional_json(g.bsp_b)},
       {"extra_id", g.extra_id ? hex32_json(*g.extra_id) : Json(nullptr)}};
}
void from_json(const Json& j, GfxObj& g) {
  g.id = hex32_from_json(j.at("id"));
  j.at("flags").get_to(g.flags);
  g.surfaces = parts::hex32_list_from(j.at("surfaces"));
  j.at("vertex_array").get_to(g.vertex_array);
  g.polygons_a = parts::keyed_from<decltype(g.polygons_a)>(j.at("polygons_a"));
  // As with bsp_b below, the key has to be there even for an object without this tree, since at()
  // throws before optional_from is reached.
  g.bsp_a = parts::optional_from<physics::BspTree>(j.at("bsp_a"));
  j.at("ref_point").get_to(g.ref_point);
  g.polygons_b = parts::keyed_from<decltype(g.polygons_b)>(j.at("polygons_b"));
  g.bsp_b = parts::optional_from<physics::BspTree>(j.at("bsp_b"));
  // A missing key is an error, while a null value means that there is no extra id. The two cases
  // aren't interchangeable.
  const Json& extra = j.at("extra_id");
  g.extra_id = extra.is_null() ? std::nullopt : std::optional(hex32_from_json(extra));
}

}  // namespace stavemoor::dat::file_type
