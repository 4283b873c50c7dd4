// JSON of the two per-landblock records.
#include <algorithm>
#include <utility>
#include <vector>

#include "json_fields.h"
#include "stavemoor/record_json/record_json_adl.h"

namespace stavemoor::dat::landblock {

using record_json::Json;
using namespace record_json::json_fields;

// This Frame is a type of its own, apart from the one in dat::graphics, so it needs its own field
// list and pair of functions.
constexpr auto kFrame = std::tuple{plain_field("origin", &Frame::origin),
                                   plain_field("orientation", &Frame::orientation)};
// hex_field takes the number of digits from the member's type, eight for a u32 and four for a u16,
// and applies to each element of a list. The reader holds values to the same width.
constexpr auto kCellLandblock = std::tuple{
    hex_field("id", &CellLandblock::id), plain_field("has_objects", &CellLandblock::has_objects),
    hex_field("terrain", &CellLandblock::terrain), plain_field("height", &CellLandblock::height)};
constexpr auto kStab = std::tuple{hex_field("id", &Stab::id), plain_field("frame", &Stab::frame)};
// Only other_cell_id is written in hex; other_portal_id, despite its name, stays a plain number.
constexpr auto kPortal =
    std::tuple{plain_field("flags", &PortalInternal::flags),
               hex_field("other_cell_id", &PortalInternal::other_cell_id),
               plain_field("other_portal_id", &PortalInternal::other_portal_id),
               plain_field("stab_list", &PortalInternal::stab_list)};
constexpr auto kBuildInfo = std::tuple{
    hex_field("model_id", &BuildInfo::model_id), plain_field("frame", &BuildInfo::frame),
    plain_field("num_leaves", &BuildInfo::num_leaves), plain_field("portals", &BuildInfo::portals)};
// Plain fields that hold records convert through those records' own functions, so one call
// descends through the nested parts. Reading needs each key listed here, so a renamed key makes
// JSON written earlier unreadable.
constexpr auto kLandblockInfo =
    std::tuple{hex_field("id", &LandblockInfo::id),
               plain_field("num_cells", &LandblockInfo::num_cells),
               plain_field("objects", &LandblockInfo::objects),
               plain_field("pack_mask", &LandblockInfo::pack_mask),
               plain_field("buildings", &LandblockInfo::buildings),
               plain_field("restriction_tables", &LandblockInfo::restriction_tables)};

void to_json(Json& j, const Frame& v) { write_fields(j, v, kFrame); }
void from_json(const Json& j, Frame& v) { read_fields(j, v, kFrame); }
void to_json(Json& j, const CellLandblock& v) { write_fields(j, v, kCellLandblock); }
void from_json(const Json& j, CellLandblock& v) { read_fields(j, v, kCellLandblock); }
void to_json(Json& j, const Stab& v) { write_fields(j, v, kStab); }
void from_json(const Json& j, Stab& v) { read_fields(j, v, kStab); }
void to_json(Json& j, const PortalInternal& v) { write_fields(j, v, kPortal); }
void from_json(const Json& j, PortalInternal& v) { read_fields(j, v, kPortal); }
void to_json(Json& j, const BuildInfo& v) { write_fields(j, v, kBuildInfo); }
void from_json(const Json& j, BuildInfo& v) { read_fields(j, v, kBuildInfo); }
void to_json(Json& j, const LandblockInfo& v) { write_fields(j, v, kLandblockInfo); }
void from_json(const Json& j, LandblockInfo& v) { read_fields(j, v, kLandblockInfo); }

// Pairs of words, in ascending key order.
void to_json(Json& j, const RestrictionTable& t) {
  // Copied out and sorted so that equal tables give the same text whatever order the container
  // iterates in: keys 0x10 and 0x02 come out as "0x00000002", then "0x00000010".
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs(t.tables.begin(), t.tables.end());
  std::sort(pairs.begin(), pairs.end());
  Json tables = Json::array();
  for (const auto& [key, value] : pairs)
    tables.push_back(Json::array({record_json::hex32_json(key), record_json::hex32_json(value)}));
  j = {{"bucket_size", t.bucket_size}, {"tables", std::move(tables)}};
}
void from_json(const Json& j, RestrictionTable& t) {
  // Restored from its own key, not worked out from the number of pairs.
  j.at("bucket_size").get_to(t.bucket_size);
  // Entries from an earlier value must not mix with those read. If a key appears twice in the
  // list, the later pair wins.
  t.tables.clear();
  // at() throws on a pair with fewer than two elements; further elements are ignored.
  for (const Json& pair : j.at("tables"))
    t.tables[record_json::hex32_from_json(pair.at(0))] = record_json::hex32_from_json(pair.at(1));
}

}  // namespace stavemoor::dat::landblock
