/*
 * Decodes two landblock records from raw bytes: terrain with heights, and the objects, buildings
 * and restriction pairs placed on it. Each unpack puts a cursor over the bytes and hands it to a
 * record reader, which calls smaller readers in stored order. The cursor is the one state they
 * share, so the order of the reads is the format itself. The first failed read ends the decode,
 * and its error gains a context at each level it passes: a bad origin is wrapped as Frame origin,
 * then Stab frame, then LandblockInfo objects.
 */
#include "stavemoor/dat/landblock.h"

#include <algorithm>

#include "math_readers.h"
#include "stavemoor/common/error.h"
#include "utils.h"

namespace stavemoor::dat::landblock {
namespace {

// Smallest encodings, used to bound a declared count by the bytes left.
constexpr std::uint64_t kStabSize = 4 + 28;
// A building without portals: model id, frame, leaf count and portal count, 40 bytes in all. A
// larger figure here would deny the up-front reservation to valid lists of small buildings.
constexpr std::uint64_t kMinBuildInfoSize = 4 + 28 + 4 + 4;
// Four u16 fields with an empty stab list, which needs no padding.
constexpr std::uint64_t kMinPortalSize = 4 * 2;
constexpr std::uint64_t kRestrictionPairSize = 4 + 4;

// The array length fixes how many words are read, as no count is stored. A short record fails at
// the first missing word.
DecodeResult<std::array<std::uint16_t, kVertexCount>> read_terrain(Cursor& c) {
  std::array<std::uint16_t, kVertexCount> terrain{};
  for (std::uint16_t& word : terrain) {
    STAVEMOOR_ASSIGN_OR_RETURN(word, c.read_u16());
  }
  return terrain;
}

DecodeResult<std::array<std::uint8_t, kVertexCount>> read_heights(Cursor& c) {
  // One counted list of bytes, read in one piece.
  STAVEMOOR_ASSIGN_OR_RETURN(const auto bytes,
                             c.read_bytes(kVertexCount, DecodeError::kNotEnoughBytes));
  std::array<std::uint8_t, kVertexCount> height{};
  // The copy has no bound of its own: it relies on the read above yielding exactly kVertexCount
  // bytes.
  std::ranges::copy(bytes, height.begin());
  return height;
}

// Fixed 32 bytes, an id and then a frame, which is why kStabSize is exact and not just a minimum.
DecodeResult<Stab> read_stab(Cursor& c) {
  Stab s;
  STAVEMOOR_ASSIGN_OR_RETURN(s.id, field(c.read_u32(), "id", "Stab"));
  STAVEMOOR_ASSIGN_OR_RETURN(s.frame, field(Frame::read(c), "frame", "Stab"));
  return s;
}

// The length varies with the stab list: 2 stabs give 8 + 4 = 12 bytes, 3 stabs give 8 + 6 + 2 =
// 16.
DecodeResult<PortalInternal> read_portal(Cursor& c) {
  PortalInternal p;
  STAVEMOOR_ASSIGN_OR_RETURN(p.flags, field(c.read_u16(), "flags", "PortalInternal"));
  STAVEMOOR_ASSIGN_OR_RETURN(p.other_cell_id,
                             field(c.read_u16(), "other_cell_id", "PortalInternal"));
  STAVEMOOR_ASSIGN_OR_RETURN(p.other_portal_id,
                             field(c.read_u16(), "other_portal_id", "PortalInternal"));
  // Kept local, since the size of stab_list carries the same number once the list is read.
  STAVEMOOR_ASSIGN_OR_RETURN(const std::uint16_t num_stabs,
                             field(c.read_u16(), "num_stabs", "PortalInternal"));
  STAVEMOOR_ASSIGN_OR_RETURN(
      p.stab_list, field(read_list(c, num_stabs, 2, [](Cursor& in) { return in.read_u16(); }),
                         "stab_list", "PortalInternal"));
  // Keeps each portal a multiple of 4 bytes long; a later read fails if it is missing.
  if (num_stabs % 2 != 0) STAVEMOOR_RETURN_IF_ERROR(c.skip(2));
  return p;
}

// The portal count stands directly before the portals, after the fixed fields. Portals vary in
// length, so they can be found only by reading them one after another.
DecodeResult<BuildInfo> read_build_info(Cursor& c) {
  BuildInfo b;
  STAVEMOOR_ASSIGN_OR_RETURN(b.model_id, field(c.read_u32(), "model_id", "BuildInfo"));
  STAVEMOOR_ASSIGN_OR_RETURN(b.frame, field(Frame::read(c), "frame", "BuildInfo"));
  STAVEMOOR_ASSIGN_OR_RETURN(b.num_leaves, field(c.read_u32(), "num_leaves", "BuildInfo"));
  STAVEMOOR_ASSIGN_OR_RETURN(const std::uint32_t num_portals,
                             field(c.read_u32(), "num_portals", "BuildInfo"));
  STAVEMOOR_ASSIGN_OR_RETURN(
      b.portals,
      field(read_list(c, num_portals, kMinPortalSize, read_portal), "portals", "BuildInfo"));
  return b;
}

DecodeResult<std::unordered_map<std::uint32_t, std::uint32_t>> read_restriction_pairs(
    Cursor& c, std::uint16_t count) {
  std::unordered_map<std::uint32_t, std::uint32_t> tables;
  // Only a speed-up: if the bytes left cannot hold the pairs, the loop still runs and stops at the
  // first missing word.
  if (c.can_hold(count, kRestrictionPairSize)) tables.reserve(count);
  for (std::uint16_t i = 0; i < count; ++i) {
    STAVEMOOR_ASSIGN_OR_RETURN(const std::uint32_t key, c.read_u32());
    STAVEMOOR_ASSIGN_OR_RETURN(const std::uint32_t value, c.read_u32());
    tables.insert_or_assign(key, value);  // a repeated key keeps its last value
  }
  return tables;
}

// Both u16 fields come before the pairs. The count drives the loop, while bucket_size is stored
// and plays no part in the decoding. With repeated keys the map ends up smaller than the count.
DecodeResult<RestrictionTable> read_restriction_table(Cursor& c) {
  RestrictionTable t;
  STAVEMOOR_ASSIGN_OR_RETURN(const std::uint16_t count,
                             field(c.read_u16(), "count", "RestrictionTable"));
  STAVEMOOR_ASSIGN_OR_RETURN(t.bucket_size,
                             field(c.read_u16(), "_bucket_size", "RestrictionTable"));
  STAVEMOOR_ASSIGN_OR_RETURN(t.tables,
                             field(read_restriction_pairs(c, count), "tables", "RestrictionTable"));
  return t;
}

// The layout is fixed: has_objects is stored as read and does not change which fields follow.
DecodeResult<CellLandblock> read_cell_landblock(Cursor& c) {
  CellLandblock lb;
  STAVEMOOR_ASSIGN_OR_RETURN(lb.id, field(c.read_u32(), "id", "CellLandblock"));
  STAVEMOOR_ASSIGN_OR_RETURN(lb.has_objects, field(c.read_u32(), "has_objects", "CellLandblock"));
  STAVEMOOR_ASSIGN_OR_RETURN(lb.terrain, field(read_terrain(c), "terrain", "CellLandblock"));
  STAVEMOOR_ASSIGN_OR_RETURN(lb.height, field(read_heights(c), "height", "CellLandblock"));
  // The trailing padding byte is skipped, not read: a record without it is whole.
  STAVEMOOR_RETURN_IF_ERROR(c.skip(1));
  return lb;
}

DecodeResult<LandblockInfo> read_landblock_info(Cursor& c) {
  LandblockInfo info;
  STAVEMOOR_ASSIGN_OR_RETURN(info.id, field(c.read_u32(), "id", "LandblockInfo"));
  STAVEMOOR_ASSIGN_OR_RETURN(info.num_cells, field(c.read_u32(), "num_cells", "LandblockInfo"));
  STAVEMOOR_ASSIGN_OR_RETURN(const std::uint32_t num_objects,
                             field(c.read_u32(), "num_objects", "LandblockInfo"));
  STAVEMOOR_ASSIGN_OR_RETURN(info.objects, field(read_list(c, num_objects, kStabSize, read_stab),
                                                 "objects", "LandblockInfo"));
  // This count is a u16, unlike the u32 object count, and shares four bytes with pack_mask. Both
  // must be read before the first building.
  STAVEMOOR_ASSIGN_OR_RETURN(const std::uint16_t num_buildings,
                             field(c.read_u16(), "num_buildings", "LandblockInfo"));
  STAVEMOOR_ASSIGN_OR_RETURN(info.pack_mask, field(c.read_u16(), "pack_mask", "LandblockInfo"));
  STAVEMOOR_ASSIGN_OR_RETURN(info.buildings,
                             field(read_list(c, num_buildings, kMinBuildInfoSize, read_build_info),
                                   "buildings", "LandblockInfo"));
  // The mask is read before the buildings but tested after them, because the table lies behind the
  // building list. Without the bit nothing more is read and restriction_tables keeps its default.
  if (info.pack_mask & kPackMaskRestrictions) {
    STAVEMOOR_ASSIGN_OR_RETURN(
        info.restriction_tables,
        field(read_restriction_table(c), "restriction_tables", "LandblockInfo"));
  }
  return info;
}

}  // namespace

// Shared by stabs and buildings. The origin is stored ahead of the orientation, and the size
// constants above count the pair as 28 bytes.
DecodeResult<Frame> Frame::read(Cursor& c) {
  Frame f;
  STAVEMOOR_ASSIGN_OR_RETURN(f.origin, field(read_vector3(c), "origin", "Frame"));
  STAVEMOOR_ASSIGN_OR_RETURN(f.orientation, field(read_quaternion(c), "orientation", "Frame"));
  return f;
}

DatResult<CellLandblock> CellLandblock::unpack(std::span<const std::uint8_t> bytes) {
  Cursor c(bytes);
  return read_cell_landblock(c);
}

// Decoding stops after the last field the record announces; bytes beyond it are not examined.
DatResult<LandblockInfo> LandblockInfo::unpack(std::span<const std::uint8_t> bytes) {
  Cursor c(bytes);
  return read_landblock_info(c);
}

}  // namespace stavemoor::dat::landblock
