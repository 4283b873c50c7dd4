// The differences of the two bakes: counts per landblock, and one landblock's differences.
#include "world_state.h"

namespace stavemoor::serve {

Answer World::diff_overview() {
  State& s = *state_;
  if (!s.compare || !s.bake) return json_error(404, Error("no second bake to compare: start with --compare"));
  if (auto moved = s.bakes_moved()) return std::move(*moved);
  const std::lock_guard lock(s.overview_mutex);
  if (const std::uint64_t now = s.generation.load(); now != s.overview_generation) {
    auto made = s.make_diff_overview();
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
  auto a = s.bake_file(landblock);
  if (!a) return json_error(500, a.error());
  auto b = s.bake_file(landblock, true);
  if (!b) return json_error(500, b.error());
  LandblockDiff d{.landblock = landblock, .in_a = a->has_value(), .in_b = b->has_value(), .diffs = {}, .same = 0};
  static const std::vector<Placement> kNone;
  d.diffs = diff_placements(*a ? **a : kNone, *b ? **b : kNone, &d.same);
  Json lines = Json::array();
  std::istringstream text(diff_lines(d));
  for (std::string line; std::getline(text, line);) lines.push_back(Json::parse(line));
  return ok_json(Json{{"landblock", hex16_json(landblock)}, {"same", d.same}, {"differences", std::move(lines)}});
}

}  // namespace stavemoor::serve
