/*
 * Turns a landblock's two records into bytes by walking their fields in stored order with one
 * ByteWriter per record. Both encode functions share write_frame, and the info record nests
 * further: buildings hold portals, and portals hold stab lists. The helpers append straight to the
 * caller's writer and may fail halfway, leaving part of their output there. That does no harm,
 * because encode then returns the error and drops the writer.
 */
#include "stavemoor_dat_writer/landblock_encoder.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace stavemoor::dat_writer {
namespace {

using dat::landblock::BuildInfo;
using dat::landblock::PortalInternal;
using dat::landblock::RestrictionTable;

// Checks the size before narrowing it, since the cast alone would turn 65536 into a count of 0.
// `what` only names the list in the error text.
Result<std::uint16_t> u16_count(std::size_t size, std::string_view what) {
  if (size > UINT16_MAX)
    return std::unexpected(
        Error(fmt::format("{} has {} entries, more than a u16 count holds", what, size)));
  return static_cast<std::uint16_t>(size);
}

Result<void> write_portal(ByteWriter& out, const PortalInternal& portal) {
  STAVEMOOR_ASSIGN_OR_RETURN(const std::uint16_t num_stabs,
                             u16_count(portal.stab_list.size(), "stab_list"));
  out.u16(portal.flags);
  out.u16(portal.other_cell_id);
  out.u16(portal.other_portal_id);
  out.u16(num_stabs);
  for (std::uint16_t stab : portal.stab_list) out.u16(stab);
  // The four fields take 8 bytes and each stab 2, so an odd count ends halfway through a 4-byte
  // word. With 3 stabs, 8 + 6 + 2 zeros gives 16.
  if (num_stabs % 2 != 0) out.zeros(2);
  return {};
}

Result<void> write_build_info(ByteWriter& out, const BuildInfo& building) {
  out.u32(building.model_id);
  write_frame(out, building.frame);
  out.u32(building.num_leaves);
  out.u32(static_cast<std::uint32_t>(building.portals.size()));
  for (const PortalInternal& portal : building.portals)
    STAVEMOOR_RETURN_IF_ERROR(write_portal(out, portal));
  return {};
}

Result<void> write_restriction_table(ByteWriter& out, const RestrictionTable& table) {
  STAVEMOOR_ASSIGN_OR_RETURN(const std::uint16_t count,
                             u16_count(table.tables.size(), "restriction_tables"));
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs(table.tables.begin(),
                                                             table.tables.end());
  std::ranges::sort(pairs);  // the map's own order is unspecified
  // The count comes first and bucket_size shares its 4-byte word, then each pair takes 8 bytes.
  out.u16(count);
  out.u16(table.bucket_size);
  for (const auto& [key, value] : pairs) {
    out.u32(key);
    out.u32(value);
  }
  return {};
}

}  // namespace

void write_frame(ByteWriter& out, const dat::landblock::Frame& frame) {
  out.vector3(frame.origin);
  out.quaternion(frame.orientation);
}

std::vector<std::uint8_t> encode(const dat::landblock::CellLandblock& landblock) {
  ByteWriter out;
  out.u32(landblock.id);
  out.u32(landblock.has_objects);
  // Neither terrain nor height has a count in front, so a reader has to know both lengths
  // beforehand.
  for (std::uint16_t word : landblock.terrain) out.u16(word);
  for (std::uint8_t height : landblock.height) out.u8(height);
  out.zeros(1);
  return std::move(out).take();
}

Result<std::vector<std::uint8_t>> encode(const dat::landblock::LandblockInfo& info) {
  const bool has_restrictions = (info.pack_mask & dat::landblock::kPackMaskRestrictions) != 0;
  // pack_mask is written exactly as given, so a set bit without a table, or a table without its
  // bit, would yield a record that contradicts itself.
  if (has_restrictions != info.restriction_tables.has_value())
    return std::unexpected(Error("pack_mask bit 0 and restriction_tables disagree"));
  STAVEMOOR_ASSIGN_OR_RETURN(const std::uint16_t num_buildings,
                             u16_count(info.buildings.size(), "buildings"));

  ByteWriter out;
  out.u32(info.id);
  out.u32(info.num_cells);
  out.u32(static_cast<std::uint32_t>(info.objects.size()));
  for (const auto& stab : info.objects) {
    out.u32(stab.id);
    write_frame(out, stab.frame);
  }
  out.u16(num_buildings);
  out.u16(info.pack_mask);
  for (const BuildInfo& building : info.buildings)
    STAVEMOOR_RETURN_IF_ERROR(write_build_info(out, building));
  // The table goes after the last building. Testing the optional is the same as testing the mask
  // bit, because the check at the top made them agree.
  if (info.restriction_tables)
    STAVEMOOR_RETURN_IF_ERROR(write_restriction_table(out, *info.restriction_tables));
  return std::move(out).take();
}

}  // namespace stavemoor::dat_writer
