/*
 * Encodes a mesh record: its surfaces, vertices, up to two polygon tables with their trees, and an
 * optional extra id. encode first checks that the flags agree with the optional parts, then
 * appends the fields in stored order, since a reader has only flags and counts to tell where each
 * part ends. The helpers append to one shared ByteWriter and report values the format cannot hold;
 * on failure encode returns the error and drops the partial bytes.
 */
#include "stavemoor_dat_writer/gfx_obj_encoder.h"

#include <fmt/format.h>

#include <limits>

#include "encoder_support.h"
#include "stavemoor_dat_writer/bsp_encoder.h"
#include "stavemoor_dat_writer/smart_vec_encoder.h"

namespace stavemoor::dat_writer {
namespace {

using dat::file_type::GfxObj;
using dat::graphics::CVertexArray;
using dat::graphics::Polygon;
using dat::graphics::SWVertex;
using PolygonTable = std::unordered_map<std::uint16_t, Polygon>;

Result<void> write_vertex(ByteWriter& out, const SWVertex& vertex) {
  // The count is stored ahead of the vectors although the uvs follow them, and casting a larger
  // size would silently cut it.
  if (vertex.uvs.size() > std::numeric_limits<std::uint16_t>::max())
    return encode_failure(
        fmt::format("a vertex has {} uvs, more than a u16 count holds", vertex.uvs.size()));
  out.u16(static_cast<std::uint16_t>(vertex.uvs.size()));
  out.vector3(vertex.origin);
  out.vector3(vertex.normal);
  for (const auto& uv : vertex.uvs) {
    out.f32(uv.u);
    out.f32(uv.v);
  }
  return {};
}

// The record stores no length for a uv list: a reader infers it from the polygon's flags and
// vertex count. A list for 4 vertices must have 4 entries when present and none otherwise, or the
// bytes after it would be read out of place.
Result<void> check_uv_list(const std::vector<std::uint8_t>& list, bool present, std::size_t n,
                           std::string_view name) {
  const std::size_t expected = present ? n : 0;
  if (list.size() != expected)
    return encode_failure(fmt::format("polygon {} has {} entries where the record stores {}", name,
                                      list.size(), expected));
  return {};
}

// A compressed count of (u16 key, Polygon) entries, then the tree.
Result<void> write_polygons_and_tree(ByteWriter& out, const PolygonTable& polygons,
                                     const std::optional<dat::physics::BspTree>& tree,
                                     dat::physics::BspTreeKind kind, std::string_view which) {
  // The flag promises a tree as well as polygons. An empty polygon table is accepted and stored as
  // a count of 0.
  if (!tree)
    return encode_failure(fmt::format("bsp_{} is missing although its flag is set", which));
  if (tree->kind != kind)
    return encode_failure(fmt::format("bsp_{} has the wrong tree kind", which));
  // Keys are u16, so the table has at most 65536 entries and the cast loses nothing.
  STAVEMOOR_RETURN_IF_ERROR(write_compressed_u32(out, static_cast<std::uint32_t>(polygons.size())));
  for (std::uint16_t key : sorted_keys(polygons)) {
    out.u16(key);
    STAVEMOOR_RETURN_IF_ERROR(write_polygon(out, polygons.at(key)));
  }
  return write_bsp_tree(out, *tree);
}

// Covers the case of a clear flag, where leftover polygons or a tree would be dropped without
// notice. A set flag with a missing tree is caught in write_polygons_and_tree.
Result<void> check_absent(bool flag, const PolygonTable& polygons,
                          const std::optional<dat::physics::BspTree>& tree,
                          std::string_view which) {
  if (!flag && (!polygons.empty() || tree))
    return encode_failure(
        fmt::format("polygons_{} or bsp_{} present without their flag", which, which));
  return {};
}

}  // namespace

// Has two forms: type 1 stores the real count and the keyed vertices, other types store just a
// bare count. Each form refuses the data that belongs to the other, so nothing given is silently
// lost.
Result<void> write_vertex_array(ByteWriter& out, const CVertexArray& array) {
  out.u32(array.vertex_type);
  if (array.vertex_type != CVertexArray::kVertexTypeWithEntries) {
    if (!array.vertices.empty())
      return encode_failure(fmt::format("vertex_type {} carries no vertices", array.vertex_type));
    out.u32(array.unread_vertex_count);
    return {};
  }
  if (array.unread_vertex_count != 0)
    return encode_failure("unread_vertex_count is only stored with a vertex_type other than 1");
  out.u32(static_cast<std::uint32_t>(array.vertices.size()));
  for (std::uint16_t index : sorted_keys(array.vertices)) {
    out.u16(index);
    STAVEMOOR_RETURN_IF_ERROR(write_vertex(out, array.vertices.at(index)));
  }
  return {};
}

// Checks everything before its first byte goes out. A triangle with only positive-side uvs takes 1
// + 1 + 4 + 2 + 2 + 6 + 3 = 19 bytes.
Result<void> write_polygon(ByteWriter& out, const Polygon& polygon) {
  const std::size_t n = polygon.vertex_ids.size();
  if (n > std::numeric_limits<std::uint8_t>::max())
    return encode_failure(fmt::format("a polygon has {} vertices, more than 255", n));
  STAVEMOOR_RETURN_IF_ERROR(
      check_uv_list(polygon.pos_uv_indices, polygon.has_pos_uvs(n), n, "pos_uv_indices"));
  STAVEMOOR_RETURN_IF_ERROR(
      check_uv_list(polygon.neg_uv_indices, polygon.has_neg_uvs(n), n, "neg_uv_indices"));
  out.u8(static_cast<std::uint8_t>(n));
  out.u8(polygon.poly_flags);
  out.u32(polygon.side_mode);
  out.u16(polygon.pos_surface);
  out.u16(polygon.neg_surface);
  for (std::uint16_t id : polygon.vertex_ids) out.u16(id);
  out.bytes(polygon.pos_uv_indices);
  out.bytes(polygon.neg_uv_indices);
  return {};
}

// The flags word is written as given, never derived from the contents, which is why disagreement
// is an error.
Result<std::vector<std::uint8_t>> encode(const GfxObj& obj) {
  const bool has_a = obj.flags & GfxObj::kHasPolygonsA;
  const bool has_b = obj.flags & GfxObj::kHasPolygonsB;
  STAVEMOOR_RETURN_IF_ERROR(check_absent(has_a, obj.polygons_a, obj.bsp_a, "a"));
  STAVEMOOR_RETURN_IF_ERROR(check_absent(has_b, obj.polygons_b, obj.bsp_b, "b"));
  if (((obj.flags & GfxObj::kHasExtraId) != 0) != obj.extra_id.has_value())
    return std::unexpected(Error("flag 0x8 and extra_id disagree"));

  ByteWriter out;
  out.u32(obj.id);
  out.u32(obj.flags);
  STAVEMOOR_RETURN_IF_ERROR(write_smart_vec(out, obj.surfaces));
  STAVEMOOR_RETURN_IF_ERROR(write_vertex_array(out, obj.vertex_array));
  if (has_a) {
    STAVEMOOR_RETURN_IF_ERROR(
        write_polygons_and_tree(out, obj.polygons_a, obj.bsp_a, GfxObj::kBspAKind, "a"));
  }
  // Sits between the two optional polygon sections and is written even when both are absent.
  out.vector3(obj.ref_point);
  if (has_b) {
    STAVEMOOR_RETURN_IF_ERROR(
        write_polygons_and_tree(out, obj.polygons_b, obj.bsp_b, GfxObj::kBspBKind, "b"));
  }
  // Testing the value is enough here, as the check above made it agree with its flag.
  if (obj.extra_id) out.u32(*obj.extra_id);
  return std::move(out).take();
}

}  // namespace stavemoor::dat_writer
