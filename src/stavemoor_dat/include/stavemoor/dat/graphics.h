// Records of the graphics module shared by several record types.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "stavemoor/common/export.h"
#include "stavemoor/common/math.h"
#include "stavemoor/dat/cursor.h"

namespace stavemoor::dat::graphics {

// Position and orientation (used by SetupModel, its placements, lights and
// locations, and by ObjectDesc). 28 bytes: origin then orientation.
struct STAVEMOOR_EXPORT Frame {
  math::Vector3 origin;
  math::Quaternion orientation;
  friend bool operator==(const Frame&, const Frame&) = default;

  [[nodiscard]] static DecodeResult<Frame> read(Cursor& cursor);
};

// One texture coordinate pair. 8 bytes.
struct STAVEMOOR_EXPORT Vec2Duv {
  float u = 0;
  float v = 0;
  friend bool operator==(const Vec2Duv&, const Vec2Duv&) = default;

  [[nodiscard]] static DecodeResult<Vec2Duv> read(Cursor& cursor);
};

// A mesh vertex: u16 num_uvs, origin, normal, then num_uvs Vec2Duv (28 + 8 * num_uvs
// bytes including the u16 index that precedes it in a vertex array).
struct STAVEMOOR_EXPORT SWVertex {
  math::Vector3 origin;  // position in the object's local space: all the bake uses
  math::Vector3 normal;
  std::vector<Vec2Duv> uvs;
  friend bool operator==(const SWVertex&, const SWVertex&) = default;

  [[nodiscard]] static DecodeResult<SWVertex> read(Cursor& cursor);
};

// u32 vertex_type, u32 count, then (vertex_type 1 only) count entries of
// u16 index + SWVertex. Other vertex types carry no entries after the count.
struct STAVEMOOR_EXPORT CVertexArray {
  static constexpr std::uint32_t kVertexTypeWithEntries = 1;

  std::uint32_t vertex_type = kVertexTypeWithEntries;
  // The count declared with any other vertex_type, kept so the record re-encodes.
  std::uint32_t unread_vertex_count = 0;
  std::unordered_map<std::uint16_t, SWVertex> vertices;  // a repeated index keeps the later vertex
  friend bool operator==(const CVertexArray&, const CVertexArray&) = default;

  [[nodiscard]] static DecodeResult<CVertexArray> read(Cursor& cursor);
};

// u8 num_vertices n, u8 poly_flags, u32 side_mode, u16 pos_surface, u16 neg_surface,
// n u16 vertex_ids, then the optional n-byte uv index lists: 10 + 2n (+ n) (+ n) bytes.
struct STAVEMOOR_EXPORT Polygon {
  static constexpr std::uint8_t kNoPosUvs = 0x04;
  static constexpr std::uint8_t kNoNegUvs = 0x08;
  static constexpr std::uint32_t kSideModeWithNegUvs = 2;

  std::uint8_t poly_flags = 0;
  std::uint32_t side_mode = 0;
  std::uint16_t pos_surface = 0;
  std::uint16_t neg_surface = 0;
  std::vector<std::uint16_t> vertex_ids;  // its size is num_vertices
  std::vector<std::uint8_t> pos_uv_indices;
  std::vector<std::uint8_t> neg_uv_indices;
  friend bool operator==(const Polygon&, const Polygon&) = default;

  // Whether the uv lists follow vertex_ids for a polygon of `num_vertices` vertices.
  bool has_pos_uvs(std::size_t num_vertices) const {
    return num_vertices > 0 && (poly_flags & kNoPosUvs) == 0;
  }
  bool has_neg_uvs(std::size_t num_vertices) const {
    return num_vertices > 0 && (poly_flags & kNoNegUvs) == 0 && side_mode == kSideModeWithNegUvs;
  }

  static constexpr std::uint64_t kMinSize = 10;
  [[nodiscard]] static DecodeResult<Polygon> read(Cursor& cursor);
};

}  // namespace stavemoor::dat::graphics
