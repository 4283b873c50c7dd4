// Readers of the mesh records of the graphics module: vertices and polygons.
#include "keyed_table.h"
#include "math_readers.h"
#include "stavemoor/common/error.h"
#include "stavemoor/dat/graphics.h"
#include "utils.h"

namespace stavemoor::dat::graphics {
namespace {

constexpr std::uint64_t kVec2DuvSize = 8;
// A vertex without uvs, 28 bytes in all. The index is the table key, read by the table's key
// reader and not by SWVertex::read.
constexpr std::uint64_t kMinVertexEntrySize = 2 + 2 + 12 + 12;  // index, num_uvs, origin, normal

// The uv index lists are plain bytes; a short record fails like any other field here.
DecodeResult<std::vector<std::uint8_t>> read_uv_indices(Cursor& c, std::size_t n) {
  STAVEMOOR_ASSIGN_OR_RETURN(auto bytes, c.read_bytes(n));
  // Copies the view that read_bytes returns, so the indices do not depend on the record's bytes
  // staying alive.
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace

DecodeResult<Vec2Duv> Vec2Duv::read(Cursor& c) {
  Vec2Duv uv;
  STAVEMOOR_ASSIGN_OR_RETURN(uv.u, field(c.read_f32(), "u", "Vec2Duv"));
  STAVEMOOR_ASSIGN_OR_RETURN(uv.v, field(c.read_f32(), "v", "Vec2Duv"));
  return uv;
}

DecodeResult<SWVertex> SWVertex::read(Cursor& c) {
  SWVertex v;
  // The count is stored ahead of origin and normal but the uvs come last, so it is held until
  // then. With 2 uvs the vertex takes 2 + 12 + 12 + 16 = 42 bytes.
  STAVEMOOR_ASSIGN_OR_RETURN(const std::uint16_t num_uvs,
                             field(c.read_u16(), "num_uvs", "SWVertex"));
  STAVEMOOR_ASSIGN_OR_RETURN(v.origin, field(read_vector3(c), "origin", "SWVertex"));
  STAVEMOOR_ASSIGN_OR_RETURN(v.normal, field(read_vector3(c), "normal", "SWVertex"));
  STAVEMOOR_ASSIGN_OR_RETURN(
      v.uvs, field(read_list(c, num_uvs, kVec2DuvSize, Vec2Duv::read), "uvs", "SWVertex"));
  return v;
}

DecodeResult<CVertexArray> CVertexArray::read(Cursor& c) {
  CVertexArray array;
  STAVEMOOR_ASSIGN_OR_RETURN(array.vertex_type, c.read_u32());
  STAVEMOOR_ASSIGN_OR_RETURN(const std::uint32_t count, c.read_u32());
  // For other vertex types the entries are not decoded: only their count is kept, and the cursor
  // stays just after it, where the caller goes on reading.
  if (array.vertex_type != kVertexTypeWithEntries) {
    array.unread_vertex_count = count;
    return array;
  }
  STAVEMOOR_ASSIGN_OR_RETURN(
      array.vertices,
      read_keyed_table(
          c, count, kMinVertexEntrySize, [](Cursor& in) { return in.read_u16(); }, SWVertex::read));
  return array;
}

DecodeResult<Polygon> Polygon::read(Cursor& c) {
  Polygon p;
  // This one byte sizes the vertex list and both uv lists, so a polygon has at most 255 vertices.
  STAVEMOOR_ASSIGN_OR_RETURN(const std::uint8_t n, c.read_u8());
  STAVEMOOR_ASSIGN_OR_RETURN(p.poly_flags, c.read_u8());
  STAVEMOOR_ASSIGN_OR_RETURN(p.side_mode, c.read_u32());
  STAVEMOOR_ASSIGN_OR_RETURN(p.pos_surface, c.read_u16());
  STAVEMOOR_ASSIGN_OR_RETURN(p.neg_surface, c.read_u16());
  STAVEMOOR_ASSIGN_OR_RETURN(p.vertex_ids,
                             read_list(c, n, 2, [](Cursor& in) { return in.read_u16(); }));
  // Asked only once the fixed fields of p are filled in. A uv list has no count of its own: it is
  // one byte per vertex, so a polygon with 4 vertices adds 4 bytes for each side present.
  if (p.has_pos_uvs(n)) {
    STAVEMOOR_ASSIGN_OR_RETURN(p.pos_uv_indices, read_uv_indices(c, n));
  }
  if (p.has_neg_uvs(n)) {
    STAVEMOOR_ASSIGN_OR_RETURN(p.neg_uv_indices, read_uv_indices(c, n));
  }
  return p;
}

}  // namespace stavemoor::dat::graphics
