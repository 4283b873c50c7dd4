/*
 * Decodes a GfxObj record from its raw bytes. One cursor runs through id, flags, surfaces and
 * vertices, then through the optional sections that the flags announce. Sections carry no offsets,
 * so reading one too many or too few would shift everything after it.
 */
#include "stavemoor/dat/file_type/gfx_obj.h"

#include "keyed_table.h"
#include "math_readers.h"
#include "stavemoor/common/error.h"
#include "stavemoor/dat/smart_vec.h"

namespace stavemoor::dat::file_type {
namespace {

using PolygonTable = std::unordered_map<std::uint16_t, graphics::Polygon>;

constexpr std::uint64_t kMinPolygonEntrySize = 2 + graphics::Polygon::kMinSize;  // key + polygon

// A compressed count of (u16 key, Polygon) entries.
DecodeResult<PolygonTable> read_polygon_table(Cursor& c) {
  // This count is in the compressed form, unlike the plain u32 count in front of a vertex array.
  STAVEMOOR_ASSIGN_OR_RETURN(const std::uint32_t count, read_compressed_u32(c));
  return read_keyed_table(
      c, count, kMinPolygonEntrySize, [](Cursor& in) { return in.read_u16(); },
      graphics::Polygon::read);
}

}  // namespace

DecodeResult<GfxObj> GfxObj::unpack(std::span<const std::uint8_t> bytes) {
  Cursor c(bytes);
  GfxObj obj;
  STAVEMOOR_ASSIGN_OR_RETURN(obj.id, c.read_u32());
  STAVEMOOR_ASSIGN_OR_RETURN(obj.flags, c.read_u32());
  STAVEMOOR_ASSIGN_OR_RETURN(obj.surfaces, read_smart_vec(c));
  STAVEMOOR_ASSIGN_OR_RETURN(obj.vertex_array, graphics::CVertexArray::read(c));
  // One flag covers both the polygon table and its BSP tree: they are read together or not at all.
  if (obj.flags & kHasPolygonsA) {
    STAVEMOOR_ASSIGN_OR_RETURN(obj.polygons_a, read_polygon_table(c));
    STAVEMOOR_ASSIGN_OR_RETURN(obj.bsp_a, physics::BspNode::read(c, kBspAKind));
  }
  // Stored whatever the flags say, between the two optional groups, so it cannot be moved before
  // or after both.
  STAVEMOOR_ASSIGN_OR_RETURN(obj.ref_point, read_vector3(c));
  if (obj.flags & kHasPolygonsB) {
    STAVEMOOR_ASSIGN_OR_RETURN(obj.polygons_b, read_polygon_table(c));
    STAVEMOOR_ASSIGN_OR_RETURN(obj.bsp_b, physics::BspNode::read(c, kBspBKind));
  }
  if (obj.flags & kHasExtraId) {
    STAVEMOOR_ASSIGN_OR_RETURN(obj.extra_id, c.read_u32());
  }
  return obj;
}

}  // namespace stavemoor::dat::file_type
