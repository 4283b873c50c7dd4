// A GfxObj record: one rigid mesh object of the portal archive (id 0x01xxxxxx).
// The bake uses only the vertex positions, but the whole record is walked:
// a record cut short anywhere, BSP trees included, has no mesh.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "stavemoor/common/export.h"
#include "stavemoor/common/math.h"
#include "stavemoor/dat/cursor.h"
#include "stavemoor/dat/graphics.h"
#include "stavemoor/dat/physics.h"

namespace stavemoor::dat::file_type {

struct STAVEMOOR_EXPORT GfxObj {
  // Only these flag bits are looked at; the others are kept as read.
  static constexpr std::uint32_t kHasPolygonsA = 0x1;  // polygons_a and bsp_a
  static constexpr std::uint32_t kHasPolygonsB = 0x2;  // polygons_b and bsp_b
  static constexpr std::uint32_t kHasExtraId = 0x8;
  static constexpr physics::BspTreeKind kBspAKind = physics::BspTreeKind::kLeafPolygons;
  static constexpr physics::BspTreeKind kBspBKind = physics::BspTreeKind::kNodePolygons;

  std::uint32_t id = 0;
  std::uint32_t flags = 0;
  std::vector<std::uint32_t> surfaces;
  graphics::CVertexArray vertex_array;
  // Polygon tables: a repeated key keeps the later polygon.
  std::unordered_map<std::uint16_t, graphics::Polygon> polygons_a;
  std::optional<physics::BspTree> bsp_a;
  math::Vector3 ref_point;
  std::unordered_map<std::uint16_t, graphics::Polygon> polygons_b;
  std::optional<physics::BspTree> bsp_b;
  std::optional<std::uint32_t> extra_id;
  friend bool operator==(const GfxObj&, const GfxObj&) = default;

  // Reads the record from its first byte; the cursor ends after the last field read.
  [[nodiscard]] static DecodeResult<GfxObj> unpack(std::span<const std::uint8_t> bytes);
};

}  // namespace stavemoor::dat::file_type
