/*
 * Decodes a SetupModel record and the smaller records inside it: locations, collision shapes,
 * lights and placements with their animation hooks. SetupModel::unpack drives one cursor through
 * the layout, and the nested readers each consume exactly their own bytes. The part count read
 * near the start also sizes later arrays, including the frames of each placement. Declared counts
 * are passed on with a minimum entry size, and the first error abandons the model.
 */
#include "stavemoor/dat/file_type/setup_model.h"

#include <fmt/format.h>

#include "keyed_table.h"
#include "math_readers.h"
#include "stavemoor/common/error.h"
#include "utils.h"

namespace stavemoor::dat::file_type {
namespace {

constexpr std::uint64_t kFrameSize = 28;
constexpr std::uint64_t kSphereSize = 16;
constexpr std::uint64_t kKeySize = 4;

DecodeResult<std::uint32_t> read_key(Cursor& c) { return c.read_u32(); }

// Reads a plain u32 count, then entries of a u32 key and a T. A LocationType takes 4 + 28 = 32
// bytes, so its entries need 36 each with the key.
template <typename T>
DecodeResult<std::unordered_map<std::uint32_t, T>> read_u32_table(Cursor& c,
                                                                  std::uint64_t min_value_size) {
  STAVEMOOR_ASSIGN_OR_RETURN(const std::uint32_t count, c.read_u32());
  return read_keyed_table(c, count, kKeySize + min_value_size, read_key, T::read);
}

// The bytes a reader consumed, appended to `out` as stored.
DecodeResult<void> append_bytes(Cursor& c, std::size_t n, std::vector<std::uint8_t>& out) {
  STAVEMOOR_ASSIGN_OR_RETURN(const auto bytes, c.read_bytes(n));
  // read_bytes returns a view into the record; copying lets the payload outlive it.
  out.insert(out.end(), bytes.begin(), bytes.end());
  return {};
}

}  // namespace

DecodeResult<LocationType> LocationType::read(Cursor& c) {
  LocationType l;
  STAVEMOOR_ASSIGN_OR_RETURN(l.part_id, field(c.read_u32(), "part_id", "LocationType"));
  STAVEMOOR_ASSIGN_OR_RETURN(l.frame, field(graphics::Frame::read(c), "frame", "LocationType"));
  return l;
}

DecodeResult<CylSphere> CylSphere::read(Cursor& c) {
  CylSphere s;
  STAVEMOOR_ASSIGN_OR_RETURN(s.origin, field(read_vector3(c), "origin", "CylSphere"));
  STAVEMOOR_ASSIGN_OR_RETURN(s.radius, field(c.read_f32(), "radius", "CylSphere"));
  STAVEMOOR_ASSIGN_OR_RETURN(s.height, field(c.read_f32(), "height", "CylSphere"));
  return s;
}

DecodeResult<LightInfo> LightInfo::read(Cursor& c) {
  LightInfo l;
  STAVEMOOR_ASSIGN_OR_RETURN(l.viewer_space_location,
                             field(graphics::Frame::read(c), "viewer_space_location", "LightInfo"));
  STAVEMOOR_ASSIGN_OR_RETURN(l.color, field(c.read_u32(), "color", "LightInfo"));
  STAVEMOOR_ASSIGN_OR_RETURN(l.intensity, field(c.read_f32(), "intensity", "LightInfo"));
  STAVEMOOR_ASSIGN_OR_RETURN(l.falloff, field(c.read_f32(), "falloff", "LightInfo"));
  STAVEMOOR_ASSIGN_OR_RETURN(l.cone_angle, field(c.read_f32(), "cone_angle", "LightInfo"));
  return l;
}

DecodeResult<AnimationHook> AnimationHook::read(Cursor& c) {
  // Kept for two uses: the position reported for an unsupported type, and the base from which
  // padding is counted.
  const std::uint64_t start = c.position();
  AnimationHook hook;
  STAVEMOOR_ASSIGN_OR_RETURN(hook.hook_type, c.read_u32());
  STAVEMOOR_ASSIGN_OR_RETURN(hook.hook_param, c.read_u32());
  // Must come before kPayloadSize is indexed with the type, since the type is taken straight from
  // the record.
  if (hook.hook_type > kMaxType) {
    return std::unexpected(DecodeError::custom(
        fmt::format("Unsupported AnimationHook type: 0x{:08X}", hook.hook_type), start));
  }
  if (hook.hook_type == kVariableType) {
    STAVEMOOR_RETURN_IF_ERROR(append_bytes(c, 3, hook.payload));
    // The last two of the three bytes form a little-endian word: payload 00 34 12 gives 0x1234.
    // One bit of it tells whether two more bytes follow.
    const auto word = static_cast<std::uint16_t>(hook.payload[1] | hook.payload[2] << 8);
    if (word & kVariableSecondWordBit) STAVEMOOR_RETURN_IF_ERROR(append_bytes(c, 2, hook.payload));
  } else {
    STAVEMOOR_RETURN_IF_ERROR(append_bytes(c, kPayloadSize[hook.hook_type], hook.payload));
  }
  // Padding counted from the hook's own first byte; the bytes must be present.
  const std::uint64_t consumed = c.position() - start;
  // Type and parameter take 8 bytes, so a 3-byte payload makes 11 and needs 1 more, and a 5-byte
  // one makes 13 and needs 3. The outer % 4 turns a remainder of 0 into no padding instead of 4.
  // Padding is kept in payload, whose length thus ends as a multiple of 4.
  STAVEMOOR_RETURN_IF_ERROR(append_bytes(c, (4 - consumed % 4) % 4, hook.payload));
  return hook;
}

// A placement does not store its number of frames; num_parts must be the count of the enclosing
// model, or the hook count would be read from the wrong place.
DecodeResult<PlacementType> PlacementType::read(Cursor& c, std::uint32_t num_parts) {
  PlacementType p;
  STAVEMOOR_ASSIGN_OR_RETURN(p.frames, read_list(c, num_parts, kFrameSize, graphics::Frame::read));
  STAVEMOOR_ASSIGN_OR_RETURN(const std::uint32_t num_hooks, c.read_u32());
  STAVEMOOR_ASSIGN_OR_RETURN(p.hooks,
                             read_list(c, num_hooks, AnimationHook::kMinSize, AnimationHook::read));
  return p;
}

DecodeResult<SetupModel> SetupModel::unpack(std::span<const std::uint8_t> bytes) {
  Cursor c(bytes);
  SetupModel m;
  const auto read_u32 = [](Cursor& in) { return in.read_u32(); };
  STAVEMOOR_ASSIGN_OR_RETURN(m.id, c.read_u32());
  STAVEMOOR_ASSIGN_OR_RETURN(m.flags, c.read_u32());
  STAVEMOOR_ASSIGN_OR_RETURN(const std::uint32_t num_parts, c.read_u32());
  STAVEMOOR_ASSIGN_OR_RETURN(m.parts, read_list(c, num_parts, 4, read_u32));
  // The optional arrays have no count of their own and hold one element per part, like the parts
  // list.
  if (m.flags & kHasPartWords) {
    STAVEMOOR_ASSIGN_OR_RETURN(m.part_words, read_list(c, num_parts, 4, read_u32));
  }
  if (m.flags & kHasPartVectors) {
    STAVEMOOR_ASSIGN_OR_RETURN(m.part_vectors, read_list(c, num_parts, 12, read_vector3));
  }
  STAVEMOOR_ASSIGN_OR_RETURN(m.locations_a, read_u32_table<LocationType>(c, LocationType::kSize));
  STAVEMOOR_ASSIGN_OR_RETURN(m.locations_b, read_u32_table<LocationType>(c, LocationType::kSize));

  // The error names the count's own position.
  const std::uint64_t count_position = c.position();
  STAVEMOOR_ASSIGN_OR_RETURN(const std::int32_t num_placements, c.read_i32());
  // Checked before the cast below, which would turn -1 into a count of 4294967295.
  if (num_placements < 0) {
    return std::unexpected(
        DecodeError::custom(fmt::format("SetupModel 0x{:08X} declared negative placement count {}",
                                        m.id, num_placements),
                            count_position));
  }
  // Key, one frame per part and the hook count: with 3 parts, 4 + 84 + 4 = 92 bytes. kFrameSize is
  // 64-bit, so a huge num_parts cannot wrap the product.
  const std::uint64_t min_placement_size = kKeySize + kFrameSize * num_parts + 4;
  STAVEMOOR_ASSIGN_OR_RETURN(
      m.placements,
      read_keyed_table(c, static_cast<std::uint32_t>(num_placements), min_placement_size, read_key,
                       [num_parts](Cursor& in) { return PlacementType::read(in, num_parts); }));

  STAVEMOOR_ASSIGN_OR_RETURN(const std::uint32_t num_cyl_spheres, c.read_u32());
  STAVEMOOR_ASSIGN_OR_RETURN(m.cyl_spheres,
                             read_list(c, num_cyl_spheres, CylSphere::kSize, CylSphere::read));
  STAVEMOOR_ASSIGN_OR_RETURN(const std::uint32_t num_spheres, c.read_u32());
  STAVEMOOR_ASSIGN_OR_RETURN(m.spheres, read_list(c, num_spheres, kSphereSize, read_sphere));
  // The record declares no count for these; the size of raw_words decides how many are read.
  for (std::uint32_t& word : m.raw_words) {
    STAVEMOOR_ASSIGN_OR_RETURN(word, c.read_u32());
  }
  STAVEMOOR_ASSIGN_OR_RETURN(m.sphere_a, read_sphere(c));
  STAVEMOOR_ASSIGN_OR_RETURN(m.sphere_b, read_sphere(c));
  STAVEMOOR_ASSIGN_OR_RETURN(m.lights, read_u32_table<LightInfo>(c, LightInfo::kSize));
  for (std::optional<std::uint32_t>& trailing : m.trailing_ids) {
    STAVEMOOR_ASSIGN_OR_RETURN(const std::uint32_t value, c.read_u32());
    // Zero stands for no id, but its four bytes are still consumed. Slots keep their positions:
    // values 0 and 7 leave the first empty and put 7 in the second.
    if (value != 0) trailing = value;
  }
  return m;
}

}  // namespace stavemoor::dat::file_type
