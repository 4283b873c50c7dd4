/*
 * Checks a setup model for consistency, then writes it field by field into a local buffer. The
 * part count drives much of the layout: the optional per-part arrays and the frames of each
 * placement carry no count of their own, so their sizes must match it. Keyed tables go through one
 * helper that sorts the keys and calls a value writer. Placements and their hooks are validated as
 * they are written, and a failure there discards the buffer.
 */
#include "stavemoor_dat_writer/setup_model_encoder.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "encoder_support.h"

namespace stavemoor::dat_writer {
namespace {

using dat::file_type::AnimationHook;
using dat::file_type::LightInfo;
using dat::file_type::LocationType;
using dat::file_type::PlacementType;
using dat::file_type::SetupModel;

// Takes the graphics Frame, a different type from the landblock Frame that the public write_frame
// accepts.
void write_frame(ByteWriter& out, const dat::graphics::Frame& frame) {
  out.vector3(frame.origin);
  out.quaternion(frame.orientation);
}

void write_location(ByteWriter& out, const LocationType& location) {
  out.u32(location.part_id);
  write_frame(out, location.frame);
}

void write_light(ByteWriter& out, const LightInfo& light) {
  write_frame(out, light.viewer_space_location);
  out.u32(light.color);
  out.f32(light.intensity);
  out.f32(light.falloff);
  out.f32(light.cone_angle);
}

// A u32 count, then (key, value) entries in key order.
template <typename T, typename WriteValue>
Result<void> write_table(ByteWriter& out, const std::unordered_map<std::uint32_t, T>& table,
                         WriteValue write_value) {
  // Hash map order is unspecified, so sorting makes equal tables encode to equal bytes.
  const std::vector<std::uint32_t> keys = sorted_keys(table);
  out.u32(static_cast<std::uint32_t>(keys.size()));
  for (std::uint32_t key : keys) {
    out.u32(key);
    // Location and light writers return void and cannot fail; only the placement writer takes the
    // checked branch.
    if constexpr (std::is_void_v<decltype(write_value(out, table.at(key)))>) {
      write_value(out, table.at(key));
    } else {
      STAVEMOOR_RETURN_IF_ERROR(write_value(out, table.at(key)));
    }
  }
  return {};
}

// The bytes a hook of this type stores after its two header words, alignment included.
Result<std::size_t> stored_payload_size(const AnimationHook& hook) {
  // Must come before the table lookup below, which uses the type as an index.
  if (hook.hook_type > AnimationHook::kMaxType)
    return std::unexpected(
        Error(fmt::format("Unsupported AnimationHook type: 0x{:08X}", hook.hook_type)));
  std::size_t size = AnimationHook::kPayloadSize[hook.hook_type];
  if (hook.hook_type == AnimationHook::kVariableType) {
    // Guards the reads of payload[1] and payload[2]; the word sits behind a leading byte, low byte
    // first.
    if (hook.payload.size() < 3) return std::unexpected(Error("hook type 0x05 needs its word"));
    const auto word = static_cast<std::uint16_t>(hook.payload[1] | hook.payload[2] << 8);
    size = (word & AnimationHook::kVariableSecondWordBit) ? 5 : 3;
  }
  // The outer % 4 turns a padding of 4 into 0. With two u32 header words, 3 payload bytes get 1
  // more and 5 get 3, giving stored sizes of 4 and 8.
  return size + (4 - (AnimationHook::kMinSize + size) % 4) % 4;
}

Result<void> check_per_part(std::size_t size, bool flagged, std::size_t num_parts,
                            std::string_view name) {
  // A clear flag demands an empty list, so values that would not be stored are reported instead of
  // silently lost. With 3 parts, the list holds 3 entries or none.
  const std::size_t expected = flagged ? num_parts : 0;
  if (size != expected)
    return encode_failure(
        fmt::format("{} has {} entries where the record stores {}", name, size, expected));
  return {};
}

}  // namespace

Result<void> write_animation_hook(ByteWriter& out, const AnimationHook& hook) {
  STAVEMOOR_ASSIGN_OR_RETURN(const std::size_t size, stored_payload_size(hook));
  // The payload already includes its alignment bytes, which are written as they stand and not
  // replaced by zeros. Checking first means a bad hook adds nothing to the output.
  if (hook.payload.size() != size)
    return encode_failure(fmt::format("hook type 0x{:02X} stores {} payload bytes, not {}",
                                      hook.hook_type, size, hook.payload.size()));
  out.u32(hook.hook_type);
  out.u32(hook.hook_param);
  out.bytes(hook.payload);
  return {};
}

Result<void> write_placement(ByteWriter& out, const PlacementType& placement,
                             std::size_t num_parts) {
  // The record stores no frame count here; a reader takes it from the part count, so one frame too
  // many would be read as the hook count.
  if (placement.frames.size() != num_parts)
    return encode_failure(
        fmt::format("a placement has {} frames for {} parts", placement.frames.size(), num_parts));
  for (const auto& frame : placement.frames) write_frame(out, frame);
  out.u32(static_cast<std::uint32_t>(placement.hooks.size()));
  for (const auto& hook : placement.hooks)
    STAVEMOOR_RETURN_IF_ERROR(write_animation_hook(out, hook));
  return {};
}

Result<std::vector<std::uint8_t>> encode(const SetupModel& model) {
  // Shared by the per-part checks, the stored count and every placement.
  const std::size_t n = model.parts.size();
  STAVEMOOR_RETURN_IF_ERROR(check_per_part(
      model.part_words.size(), model.flags & SetupModel::kHasPartWords, n, "part_words"));
  STAVEMOOR_RETURN_IF_ERROR(check_per_part(
      model.part_vectors.size(), model.flags & SetupModel::kHasPartVectors, n, "part_vectors"));
  // An empty optional compares unequal to 0, so absent ids pass; only a present zero is refused.
  if (std::ranges::any_of(model.trailing_ids, [](const auto& id) { return id == 0u; }))
    return std::unexpected(Error("a trailing id of 0 reads back as absent"));
  if (model.placements.size() > std::numeric_limits<std::int32_t>::max())
    return std::unexpected(Error("too many placements for the signed count"));

  ByteWriter out;
  out.u32(model.id);
  out.u32(model.flags);
  out.u32(static_cast<std::uint32_t>(n));
  for (std::uint32_t part : model.parts) out.u32(part);
  for (std::uint32_t word : model.part_words) out.u32(word);
  for (const auto& v : model.part_vectors) out.vector3(v);
  STAVEMOOR_RETURN_IF_ERROR(write_table(out, model.locations_a, write_location));
  STAVEMOOR_RETURN_IF_ERROR(write_table(out, model.locations_b, write_location));
  // The lambda carries the part count into write_placement, as write_table passes just the writer
  // and the value.
  STAVEMOOR_RETURN_IF_ERROR(
      write_table(out, model.placements,
                  [n](ByteWriter& w, const PlacementType& p) { return write_placement(w, p, n); }));
  out.u32(static_cast<std::uint32_t>(model.cyl_spheres.size()));
  for (const auto& s : model.cyl_spheres) {
    out.vector3(s.origin);
    out.f32(s.radius);
    out.f32(s.height);
  }
  out.u32(static_cast<std::uint32_t>(model.spheres.size()));
  for (const auto& s : model.spheres) out.sphere(s);
  // Raw words and the two spheres after them have no count in front, unlike the sphere lists
  // above.
  for (std::uint32_t word : model.raw_words) out.u32(word);
  out.sphere(model.sphere_a);
  out.sphere(model.sphere_b);
  STAVEMOOR_RETURN_IF_ERROR(write_table(out, model.lights, write_light));
  // Each absent id still takes its slot as 0, keeping the later ones in position.
  for (const auto& id : model.trailing_ids) out.u32(id.value_or(0));
  return std::move(out).take();
}

}  // namespace stavemoor::dat_writer
