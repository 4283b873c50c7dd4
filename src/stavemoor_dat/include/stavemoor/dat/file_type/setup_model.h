// A SetupModel record: a multi-part model of the portal archive (id 0x02xxxxxx).
// The bake uses only `parts` (the GfxObj ids, in order); every other table is
// decoded so the record is walked front to back exactly as laid out.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "stavemoor/common/export.h"
#include "stavemoor/common/math.h"
#include "stavemoor/dat/cursor.h"
#include "stavemoor/dat/graphics.h"

namespace stavemoor::dat::file_type {

// 32 bytes: part_id then frame.
struct STAVEMOOR_EXPORT LocationType {
  std::uint32_t part_id = 0;
  graphics::Frame frame;
  friend bool operator==(const LocationType&, const LocationType&) = default;

  static constexpr std::uint64_t kSize = 32;
  [[nodiscard]] static DecodeResult<LocationType> read(Cursor& cursor);
};

// 20 bytes: origin, radius, height.
struct STAVEMOOR_EXPORT CylSphere {
  math::Vector3 origin;
  float radius = 0;
  float height = 0;
  friend bool operator==(const CylSphere&, const CylSphere&) = default;

  static constexpr std::uint64_t kSize = 20;
  [[nodiscard]] static DecodeResult<CylSphere> read(Cursor& cursor);
};

// 44 bytes: viewer_space_location, color, intensity, falloff, cone_angle.
struct STAVEMOOR_EXPORT LightInfo {
  graphics::Frame viewer_space_location;
  std::uint32_t color = 0;
  float intensity = 0;
  float falloff = 0;
  float cone_angle = 0;
  friend bool operator==(const LightInfo&, const LightInfo&) = default;

  static constexpr std::uint64_t kSize = 44;
  [[nodiscard]] static DecodeResult<LightInfo> read(Cursor& cursor);
};

// u32 hook_type, u32 hook_param, a payload whose length the type fixes, then
// alignment bytes up to a multiple of 4 counted from the hook's first byte.
// The alignment bytes are part of the record and are kept in `payload`.
struct STAVEMOOR_EXPORT AnimationHook {
  static constexpr std::uint32_t kMaxType = 0x1A;
  // Type 0x05: a byte and a u16 word, plus a second u16 when the word's bit 15
  // is set: 3 or 5 bytes, stored as 4 or 8 with the alignment.
  static constexpr std::uint32_t kVariableType = 0x05;
  static constexpr std::uint16_t kVariableSecondWordBit = 0x8000;
  // Payload bytes per type (before alignment); the entry for 0x05 is unused.
  static constexpr std::array<std::uint8_t, kMaxType + 1> kPayloadSize{
      0, 4, 4, 28, 0, 0, 4, 16, 12, 16, 12, 16, 8, 40, 4, 4, 4, 0, 4, 8, 12, 16, 12, 8, 12, 4, 40};

  std::uint32_t hook_type = 0;
  std::uint32_t hook_param = 0;
  std::vector<std::uint8_t> payload;  // raw, alignment bytes included
  friend bool operator==(const AnimationHook&, const AnimationHook&) = default;

  static constexpr std::uint64_t kMinSize = 8;
  // Fails with "Unsupported AnimationHook type: 0x{type}" at the hook's first
  // byte when the type is above kMaxType; both header words are consumed then.
  [[nodiscard]] static DecodeResult<AnimationHook> read(Cursor& cursor);
};

// One frame per part of the model, then a u32 hook count and the hooks.
struct STAVEMOOR_EXPORT PlacementType {
  std::vector<graphics::Frame> frames;
  std::vector<AnimationHook> hooks;
  friend bool operator==(const PlacementType&, const PlacementType&) = default;

  [[nodiscard]] static DecodeResult<PlacementType> read(Cursor& cursor, std::uint32_t num_parts);
};

struct STAVEMOOR_EXPORT SetupModel {
  // Only these flag bits are looked at; the others are kept as read.
  static constexpr std::uint32_t kHasPartWords = 0x1;
  static constexpr std::uint32_t kHasPartVectors = 0x2;

  std::uint32_t id = 0;
  std::uint32_t flags = 0;
  std::vector<std::uint32_t> parts;         // GfxObj ids; its size is num_parts
  std::vector<std::uint32_t> part_words;    // one per part when flags & kHasPartWords
  std::vector<math::Vector3> part_vectors;  // one per part when flags & kHasPartVectors
  // Tables keyed by u32: a repeated key keeps the later entry.
  std::unordered_map<std::uint32_t, LocationType> locations_a;
  std::unordered_map<std::uint32_t, LocationType> locations_b;
  std::unordered_map<std::uint32_t, PlacementType> placements;
  std::vector<CylSphere> cyl_spheres;
  std::vector<math::Sphere> spheres;
  std::array<std::uint32_t, 4> raw_words{};
  math::Sphere sphere_a;
  math::Sphere sphere_b;
  std::unordered_map<std::uint32_t, LightInfo> lights;
  std::array<std::optional<std::uint32_t>, 5> trailing_ids;  // a stored 0 is absent
  friend bool operator==(const SetupModel&, const SetupModel&) = default;

  // Reads the record from its first byte. A negative placement count fails with
  // "SetupModel 0x{id} declared negative placement count {count}" at the count.
  [[nodiscard]] static DecodeResult<SetupModel> unpack(std::span<const std::uint8_t> bytes);
};

}  // namespace stavemoor::dat::file_type
