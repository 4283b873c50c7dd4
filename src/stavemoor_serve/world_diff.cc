// The differences of the two bakes: counts per landblock, and one landblock's differences.
#include "world_state.h"

namespace stavemoor::serve {
namespace {

// A placement as a reader of its file line sees it: each float the double
// its six decimals spell (null when not finite), the rest as written.
Json placement_object(const Placement& p) {
  const auto number = [](float v) -> Json {
    // JSON has no way to write NaN or infinity.
    if (!std::isfinite(v)) return nullptr;
    // Going through the text gives the value a reader of the file gets: 0.1f becomes 0.1, not the
    // 0.10000000149 that widening the float would give.
    return std::strtod(baker::format_fixed6(v).c_str(), nullptr);
  };
  return Json{{"obj_id", hex32_json(p.obj_id)},
              {"x", number(p.x)},
              {"y", number(p.y)},
              {"z", number(p.z)},
              {"qw", number(p.qw)},
              {"qx", number(p.qx)},
              {"qy", number(p.qy)},
              {"qz", number(p.qz)},
              {"scale", number(p.scale)},
              {"source_cell_x", p.source_cell_x},
              {"source_cell_y", p.source_cell_y},
              {"source_obj_idx", p.source_obj_idx}};
}

// The enumerator's value is the index, so the name table must keep the order of the enum.
std::string_view name_of(DiffKind kind) { return kDiffKindNames[static_cast<std::size_t>(kind)]; }

// The landblock's differences as diff's JSON lines say them, one object each.
Json difference_objects(const LandblockDiff& d) {
  Json out = Json::array();
  const Json landblock = hex16_json(d.landblock);
  // Says that one bake has no file for the landblock at all, which the placement entries after it
  // cannot tell apart from a file without placements.
  if (d.in_a != d.in_b)
    out.push_back(Json{{"landblock", landblock}, {"kind", d.in_a ? "file_only_a" : "file_only_b"}});
  for (const PlacementDiff& p : d.diffs) {
    switch (p.kind) {
      case PlacementDiff::Kind::kOnlyA:
        out.push_back(Json{{"landblock", landblock},
                           {"kind", name_of(DiffKind::kOnlyA)},
                           {"a", placement_object(*p.a)}});
        break;
      case PlacementDiff::Kind::kOnlyB:
        out.push_back(Json{{"landblock", landblock},
                           {"kind", name_of(DiffKind::kOnlyB)},
                           {"b", placement_object(*p.b)}});
        break;
      // One changed placement can differ in several ways at once. It stays a single object, and
      // its list names the kinds in the fixed order of the loop, whatever order they were found
      // in.
      case PlacementDiff::Kind::kChanged: {
        Json changes = Json::array();
        for (const DiffKind k :
             {DiffKind::kMoved, DiffKind::kRaised, DiffKind::kTurned, DiffKind::kRescaled})
          if (kind_bits(p) & (1u << static_cast<int>(k))) changes.push_back(name_of(k));
        out.push_back(Json{{"landblock", landblock},
                           {"kind", "changed"},
                           {"changes", std::move(changes)},
                           {"a", placement_object(*p.a)},
                           {"b", placement_object(*p.b)}});
        break;
      }
    }
  }
  return out;
}

}  // namespace

// Serves the counts made at opening until the bakes' generation moves on, then counts again on the
// first request that notices.
Answer World::diff_overview() {
  State& s = *state_;
  if (!s.compare || !s.bake)
    return json_error(404, Error("no second bake to compare: start with --compare"));
  if (auto moved = s.bakes_moved()) return std::move(*moved);
  // Held through the recount, so requests arriving together wait for one result instead of each
  // counting both bakes. The return value is also built under it.
  const std::lock_guard lock(s.overview_mutex);
  // The generation is read before the counting starts. If it moves while the counting runs, the
  // older number is stored and the next request counts again.
  if (const std::uint64_t now = s.generation.load(); now != s.overview_generation) {
    auto made = s.make_diff_overview();
    // The previous overview and its generation stay as they were, so the next request tries again.
    if (!made) return json_error(500, made.error());
    s.diff_overview = std::move(*made);
    s.overview_generation = now;
  }
  return ok(kJson, s.diff_overview);
}

Answer World::diff(std::uint16_t landblock) {
  State& s = *state_;
  if (!s.options.compare_dir || !s.options.bake_dir)
    return json_error(404, Error("no second bake to compare: start with --compare"));
  if (auto moved = s.bakes_moved()) return std::move(*moved);
  // Two layers: an error means the reading failed and ends the request, while an empty value means
  // the bake has no file here, which is itself a difference.
  auto a = s.bake_file(landblock);
  if (!a) return json_error(500, a.error());
  auto b = s.bake_file(landblock, true);
  if (!b) return json_error(500, b.error());
  LandblockDiff d{.landblock = landblock,
                  .in_a = a->has_value(),
                  .in_b = b->has_value(),
                  .diffs = {},
                  .same = 0};
  // Stands in for a missing file, so the placements of the other side are compared against an
  // empty list. It is static so that it outlives the call.
  static const std::vector<Placement> kNone;
  d.diffs = diff_placements(*a ? **a : kNone, *b ? **b : kNone, &d.same);
  return ok_json(Json{{"landblock", hex16_json(landblock)},
                      {"same", d.same},
                      {"differences", difference_objects(d)}});
}

}  // namespace stavemoor::serve
