// JSON of the two per-landblock records.
#include <algorithm>
#include <utility>
#include <vector>

#include "stavemoor-cli/record_json_adl.h"

namespace stavemoor::dat::landblock {

using tools::hex16_from_json;
using tools::hex16_json;
using tools::hex32_from_json;
using tools::hex32_json;
using tools::Json;

// The keys written here are the ones from_json looks up with at(), which throws when a key is
// missing, so a key renamed on one side has to be renamed on the other. The same holds for each
// pair below.
void to_json(Json& j, const Frame& f) { j = {{"origin", f.origin}, {"orientation", f.orientation}}; }
void from_json(const Json& j, Frame& f) {
  j.at("origin").get_to(f.origin);
  j.at("orientation").get_to(f.orientation);
}

void to_json(Json& j, const CellLandblock& c) {
  Json terrain = Json::array();
  for (const std::uint16_t word : c.terrain) terrain.push_back(hex16_json(word));
  j = {{"id", hex32_json(c.id)},
       {"has_objects", c.has_objects},
       {"terrain", std::move(terrain)},
       {"height", c.height}};
}
void from_json(const Json& j, CellLandblock& c) {
  c.id = hex32_from_json(j.at("id"));
  j.at("has_objects").get_to(c.has_objects);
  const Json& terrain = j.at("terrain");
  // The length is compared before the loop because indexing a const Json array past its end is
  // undefined behaviour. The comparison also refuses a longer list, whose extra words would
  // otherwise be dropped without notice.
  if (terrain.size() != c.terrain.size())
    throw Json::other_error::create(501, "terrain has 81 words", &terrain);
  for (std::size_t i = 0; i < c.terrain.size(); ++i) c.terrain[i] = hex16_from_json(terrain[i]);
  j.at("height").get_to(c.height);
}

void to_json(Json& j, const Stab& s) { j = {{"id", hex32_json(s.id)}, {"frame", s.frame}}; }
void from_json(const Json& j, Stab& s) {
  s.id = hex32_from_json(j.at("id"));
  j.at("frame").get_to(s.frame);
}

void to_json(Json& j, const PortalInternal& p) {
  // other_cell_id goes through the 16-bit hex helpers in both directions, while flags and
  // other_portal_id use the library's own conversion.
  j = {{"flags", p.flags},
       {"other_cell_id", hex16_json(p.other_cell_id)},
       {"other_portal_id", p.other_portal_id},
       {"stab_list", p.stab_list}};
}
void from_json(const Json& j, PortalInternal& p) {
  j.at("flags").get_to(p.flags);
  p.other_cell_id = hex16_from_json(j.at("other_cell_id"));
  j.at("other_portal_id").get_to(p.other_portal_id);
  j.at("stab_list").get_to(p.stab_list);
}

void to_json(Json& j, const BuildInfo& b) {
  j = {{"model_id", hex32_json(b.model_id)},
       {"frame", b.frame},
       {"num_leaves", b.num_leaves},
       {"portals", b.portals}};
}
void from_json(const Json& j, BuildInfo& b) {
  b.model_id = hex32_from_json(j.at("model_id"));
  j.at("frame").get_to(b.frame);
  j.at("num_leaves").get_to(b.num_leaves);
  j.at("portals").get_to(b.portals);
}

// Pairs of words, in ascending key order.
void to_json(Json& j, const RestrictionTable& t) {
  // The entries are copied out and sorted as numbers before they become text, so the output
  // doesn't depend on the order in which the table hands them out: key 0x2 comes before key 0x10.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs(t.tables.begin(), t.tables.end());
  std::sort(pairs.begin(), pairs.end());
  Json tables = Json::array();
  for (const auto& [key, value] : pairs)
    tables.push_back(Json::array({hex32_json(key), hex32_json(value)}));
  j = {{"bucket_size", t.bucket_size}, {"tables", std::move(tables)}};
}
void from_json(const Json& j, RestrictionTable& t) {
  j.at("bucket_size").get_to(t.bucket_size);
  // Entries already in the caller's table would otherwise survive, since the loop only adds or
  // overwrites.
  t.tables.clear();
  // A pair with fewer than two elements makes at() throw. When a key occurs twice the later pair
  // wins, so a key given first 1 and then 2 ends up as 2.
  for (const Json& pair : j.at("tables"))
    t.tables[hex32_from_json(pair.at(0))] = hex32_from_json(pair.at(1));
}

void to_json(Json& j, const LandblockInfo& info) {
  j = {{"id", hex32_json(info.id)},
       {"num_cells", info.num_cells},
       {"objects", info.objects},
       {"pack_mask", info.pack_mask},
       {"buildings", info.buildings},
       {"restriction_tables", tools::json_parts::optional_json(info.restriction_tables)}};
}
// Members are filled one after the other, so an exception from a later key leaves the earlier ones
// already overwritten. Use info only after the call has returned normally.
void from_json(const Json& j, LandblockInfo& info) {
  info.id = hex32_from_json(j.at("id"));
  j.at("num_cells").get_to(info.num_cells);
  j.at("objects").get_to(info.objects);
  j.at("pack_mask").get_to(info.pack_mask);
  j.at("buildings").get_to(info.buildings);
  // at() demands the key even though the member is optional: absence has to be expressed by the
  // value, not by leaving the key out.
  info.restriction_tables =
      tools::json_parts::optional_from<RestrictionTable>(j.at("restriction_tables"));
}

}  // namespace stavemoor::dat::landblock
