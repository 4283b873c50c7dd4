// JSON of the Scene, SetupModel and GfxObj records and their parts.
#include <fmt/format.h>

#include <charconv>
#include <string>

#include "json_fields.h"
#include "stavemoor/record_json/record_json_adl.h"

namespace stavemoor::dat::file_type {
namespace {

using record_json::Json;
using namespace record_json::json_fields;

// Each entry ties a JSON key to a pointer to member, and to_json and from_json both use this one
// table, so the two directions cannot drift apart. The compiler checks that the member exists but
// cannot check the key text. A member added to ObjectDesc needs an entry here to be written and
// read.
constexpr auto kObjectDesc = std::tuple{hex_field("obj_id", &ObjectDesc::obj_id),
                                        plain_field("anchor", &ObjectDesc::anchor),
                                        f32_field("frequency", &ObjectDesc::frequency),
                                        f32_field("offset_range_x", &ObjectDesc::offset_range_x),
                                        f32_field("offset_range_y", &ObjectDesc::offset_range_y),
                                        f32_field("min_scale", &ObjectDesc::min_scale),
                                        f32_field("max_scale", &ObjectDesc::max_scale),
                                        f32_field("max_rotation", &ObjectDesc::max_rotation),
                                        f32_field("min_slope", &ObjectDesc::min_slope),
                                        f32_field("max_slope", &ObjectDesc::max_slope),
                                        plain_field("extra_a", &ObjectDesc::extra_a),
                                        plain_field("extra_b", &ObjectDesc::extra_b),
                                        plain_field("not_scenery", &ObjectDesc::not_scenery)};
constexpr auto kScene = std::tuple{plain_field("first_word", &Scene::first_word),
                                   plain_field("objects", &Scene::objects)};
constexpr auto kLocation = std::tuple{plain_field("part_id", &LocationType::part_id),
                                      plain_field("frame", &LocationType::frame)};
constexpr auto kCylSphere =
    std::tuple{plain_field("origin", &CylSphere::origin), f32_field("radius", &CylSphere::radius),
               f32_field("height", &CylSphere::height)};
// The helper picked for an entry settles the JSON form of that member for writing and reading
// alike. Moving color from hex_field to plain_field would therefore change both what is produced
// and what is accepted.
constexpr auto kLight = std::tuple{
    plain_field("viewer_space_location", &LightInfo::viewer_space_location),
    hex_field("color", &LightInfo::color), f32_field("intensity", &LightInfo::intensity),
    f32_field("falloff", &LightInfo::falloff), f32_field("cone_angle", &LightInfo::cone_angle)};
constexpr auto kPlacement = std::tuple{plain_field("frames", &PlacementType::frames),
                                       plain_field("hooks", &PlacementType::hooks)};
// flags is carried as a stored value. Nothing in this table derives it from the other entries or
// checks it against them, so code or a document that changes one has to keep the other in step
// itself.
constexpr auto kSetupModel = std::tuple{hex_field("id", &SetupModel::id),
                                        plain_field("flags", &SetupModel::flags),
                                        hex_field("parts", &SetupModel::parts),
                                        plain_field("part_words", &SetupModel::part_words),
                                        plain_field("part_vectors", &SetupModel::part_vectors),
                                        keyed_field("locations_a", &SetupModel::locations_a),
                                        keyed_field("locations_b", &SetupModel::locations_b),
                                        keyed_field("placements", &SetupModel::placements),
                                        plain_field("cyl_spheres", &SetupModel::cyl_spheres),
                                        plain_field("spheres", &SetupModel::spheres),
                                        plain_field("raw_words", &SetupModel::raw_words),
                                        plain_field("sphere_a", &SetupModel::sphere_a),
                                        plain_field("sphere_b", &SetupModel::sphere_b),
                                        keyed_field("lights", &SetupModel::lights),
                                        hex_field("trailing_ids", &SetupModel::trailing_ids)};
// The table has no conditions: the entries for the a and b members are listed whatever flags
// holds. Any special treatment of an empty or absent part has to come from the field helper or
// from the conversion of the member's own type.
constexpr auto kGfxObj = std::tuple{hex_field("id", &GfxObj::id),
                                    plain_field("flags", &GfxObj::flags),
                                    hex_field("surfaces", &GfxObj::surfaces),
                                    plain_field("vertex_array", &GfxObj::vertex_array),
                                    keyed_field("polygons_a", &GfxObj::polygons_a),
                                    plain_field("bsp_a", &GfxObj::bsp_a),
                                    plain_field("ref_point", &GfxObj::ref_point),
                                    keyed_field("polygons_b", &GfxObj::polygons_b),
                                    plain_field("bsp_b", &GfxObj::bsp_b),
                                    hex_field("extra_id", &GfxObj::extra_id)};

// Raw bytes as lower-case hex digit pairs.
Json bytes_json(const std::vector<std::uint8_t>& bytes) {
  // An empty vector leaves this as an empty string, which bytes_from turns back into an empty
  // vector.
  std::string text;
  // The zero padding keeps two digits per byte, which bytes_from relies on to find byte
  // boundaries. The bytes 0x0A and 0xFF give "0aff"; without the padding they would give "aff",
  // which has an odd length and is refused on reading.
  for (const std::uint8_t b : bytes) text += fmt::format("{:02x}", b);
  return text;
}
// Inverse of bytes_json. It takes upper-case digits as well, since std::from_chars does, but
// refuses separators, signs and a 0x prefix.
std::vector<std::uint8_t> bytes_from(const Json& j) {
  // get_ref borrows the string held in j instead of copying it, and throws a type error when j
  // holds something other than a string.
  const std::string& text = j.get_ref<const std::string&>();
  // This has to come before the division below: a length of 3 would round down to one byte and the
  // last digit would be dropped silently.
  if (text.size() % 2 != 0) throw Json::other_error::create(501, "odd number of hex digits", &j);
  std::vector<std::uint8_t> bytes(text.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Byte i comes from characters 2i and 2i + 1, so byte 1 of "0aff" is read from "ff". As the
    // length is even, the pair stays inside the string.
    const char* at = text.data() + 2 * i;
    // Two hex digits reach at most 0xFF, so the value fits the byte and overflow cannot occur.
    const auto [end, ec] = std::from_chars(at, at + 2, bytes[i], 16);
    // Both tests are needed. "g1" fails with an error code, but "1g" parses as 1 without one and
    // is caught only because end stops after the first character.
    if (ec != std::errc() || end != at + 2)
      throw Json::other_error::create(501, "not a hex byte string", &j);
  }
  return bytes;
}

}  // namespace

// The JSON library finds these overloads by argument-dependent lookup, so they stay in the
// namespace of the record types and outside the unnamed namespace, where other source files can
// link to them.
void to_json(Json& j, const ObjectDesc& v) { write_fields(j, v, kObjectDesc); }
void from_json(const Json& j, ObjectDesc& v) { read_fields(j, v, kObjectDesc); }
void to_json(Json& j, const Scene& v) { write_fields(j, v, kScene); }
void from_json(const Json& j, Scene& v) { read_fields(j, v, kScene); }
void to_json(Json& j, const LocationType& v) { write_fields(j, v, kLocation); }
void from_json(const Json& j, LocationType& v) { read_fields(j, v, kLocation); }
void to_json(Json& j, const CylSphere& v) { write_fields(j, v, kCylSphere); }
void from_json(const Json& j, CylSphere& v) { read_fields(j, v, kCylSphere); }
void to_json(Json& j, const LightInfo& v) { write_fields(j, v, kLight); }
void from_json(const Json& j, LightInfo& v) { read_fields(j, v, kLight); }
void to_json(Json& j, const PlacementType& v) { write_fields(j, v, kPlacement); }
void from_json(const Json& j, PlacementType& v) { read_fields(j, v, kPlacement); }
void to_json(Json& j, const SetupModel& v) { write_fields(j, v, kSetupModel); }
void from_json(const Json& j, SetupModel& v) { read_fields(j, v, kSetupModel); }
void to_json(Json& j, const GfxObj& v) { write_fields(j, v, kGfxObj); }
void from_json(const Json& j, GfxObj& v) { read_fields(j, v, kGfxObj); }

// Written by hand rather than from a table because payload passes through bytes_json; converted
// directly, a byte vector would become an array of numbers. The list of key and value pairs makes
// j an object and replaces whatever it held.
void to_json(Json& j, const AnimationHook& h) {
  j = {
      {"hook_type", h.hook_type}, {"hook_param", h.hook_param}, {"payload", bytes_json(h.payload)}};
}
// All three keys are required, as at() throws when one is missing; further keys are ignored. The
// members are filled in turn, so a failure part way leaves the earlier ones already overwritten.
void from_json(const Json& j, AnimationHook& h) {
  j.at("hook_type").get_to(h.hook_type);
  j.at("hook_param").get_to(h.hook_param);
  // bytes_from finishes before the assignment starts, so a malformed payload throws while
  // h.payload still has its previous contents.
  h.payload = bytes_from(j.at("payload"));
}

}  // namespace stavemoor::dat::file_type
