// One landblock's answers: its placements as features, its 3D scene, the engine's account of it, a
// search and its files.
#include "world_state.h"

namespace stavemoor::serve {

// Answers from the cache when it can; otherwise leases a baker, loads the placements with the
// inputs they stand on, and caches the finished JSON.
Answer World::landblock(std::uint16_t landblock, bool compared) {
  State& s = *state_;
  if (compared && !s.compare)
    return json_error(404, Error("no second bake to compare: start with --compare"));
  if (auto moved = s.bakes_moved()) return std::move(*moved);
  // The side and the stamp are part of the key, so a changed stamp misses the old entry, which
  // then ages out of the cache. Landblock 0x12 of the first bake starts with "landblock/0012/A/".
  const std::string key = fmt::format("landblock/{:04X}/{}/{}", landblock, compared ? "B" : "A",
                                      s.stamp(landblock, compared));
  // Looked up before leasing, so a cached answer does not wait for a running drawing.
  if (auto body = s.cache.get(key)) return {200, std::string(kJson), std::move(body)};
  if (!s.terrain.test(landblock)) return not_found(landblock);
  auto lease = s.pool->lease();
  if (!lease) return json_error(500, lease.error());
  auto loaded = s.load(**lease, landblock, compared);
  if (!loaded) return failed(*lease, loaded.error());
  // Loading succeeded but found nothing for this landblock, which is a 404 and not a server error.
  if (!*loaded) return not_found(landblock);
  Json placements = Json::array();
  for (std::size_t i = 0; i < (*loaded)->placements.size(); ++i)
    placements.push_back(placement_feature((*loaded)->placements[i], i, landblock));
  Json buildings = Json::array();
  for (const scenery_bake::Rect& r : (*loaded)->inputs.footprints)
    buildings.push_back(
        Json::array({f32_json(r.min_x), f32_json(r.min_y), f32_json(r.max_x), f32_json(r.max_y)}));
  std::bitset<32> types;  // for the legend: the terrain types of its vertices
  // The type is the five bits above the lowest two: 0x1845 shifted right by two is 0x611, and the
  // mask leaves 17. Five bits reach at most 31, which fits the bitset.
  for (const std::uint16_t word : (*loaded)->inputs.terrain.terrain) types.set((word >> 2) & 0x1F);
  // Walking the bitset lists a type once and in ascending order, however many vertices share it.
  Json terrain_types = Json::array();
  for (std::size_t t = 0; t < types.size(); ++t)
    if (types.test(t)) terrain_types.push_back(t);
  Json out{{"landblock", hex16_json(landblock)},
           {"mode", to_string(s.options.mode)},
           {"source", s.source()},
           {"file", (*loaded)->file},
           {"placements", std::move(placements)},
           {"buildings", std::move(buildings)},
           {"terrain_types", std::move(terrain_types)}};
  auto body = shared(dump_json(out));
  // Two requests may both get here for the same key; the cache keeps the first body, and both
  // answers are complete.
  s.cache.put(key, body);
  return {200, std::string(kJson), std::move(body)};
}

// Collects the landblock and its neighbours into a scene, builds the cache key from what that
// scene will read, and leases a baker only when the key is not cached.
Answer World::glb(std::uint16_t landblock) {
  State& s = *state_;
  if (!s.terrain.test(landblock)) return not_found(landblock);
  if (auto moved = s.bakes_moved()) return std::move(*moved);
  exports::GltfScene scene;
  scene.mode = s.options.mode;
  // One damaged object is drawn as a marker, not a failed view.
  scene.mark_damaged_objects = true;
  // Ascending ids: x outer, y inner.
  for (int lx = landblock_x(landblock) - 1; lx <= landblock_x(landblock) + 1; ++lx)
    for (int ly = landblock_y(landblock) - 1; ly <= landblock_y(landblock) + 1; ++ly) {
      // The coordinates are ints so that a step off the world gives -1 or 256 and is skipped; in
      // the 16-bit id it would turn into another landblock. For 0x0005 the column at x = -1 drops
      // out, leaving at most six landblocks.
      if (lx < 0 || lx > 0xFF || ly < 0 || ly > 0xFF) continue;
      const auto lb = static_cast<std::uint16_t>(lx << 8 | ly);
      if (s.terrain.test(lb)) scene.landblocks.push_back(lb);
    }
  // Under the stamps of every file it draws, as the landblock answers are.
  std::string key = fmt::format("glb/{:04X}", landblock);
  // Both stamps go in for each landblock, so a change in either bake, or in a neighbour alone,
  // leads to a new key.
  for (const std::uint16_t lb : scene.landblocks)
    key += fmt::format("/{}/{}", s.stamp(lb), s.stamp(lb, true));
  if (auto body = s.cache.get(key)) return {200, std::string(kGlb), std::move(body)};
  const auto files_of = [&s](bool compared) -> exports::PlacementFileReader {
    // The flag is captured by value because the outer lambda's parameter is gone by the time the
    // reader runs. The state is captured by reference and outlives this call.
    return [&s, compared](std::uint16_t lb) { return s.bake_file(lb, compared); };
  };
  // Without a bake directory no set is assigned, and the scene keeps the sets it was constructed
  // with.
  if (s.bake && s.compare)
    scene.placement_sets = {{"A", files_of(false)}, {"B", files_of(true)}};
  else if (s.bake)
    scene.placement_sets = {{"", files_of(false)}};
  // Taken after the cache lookup and held until the scene is built, so a 3D view counts against
  // the same limit as other drawings.
  auto lease = s.pool->lease();
  if (!lease) return json_error(500, lease.error());
  auto glb = exports::build_glb(**lease, scene);
  if (!glb)
    return failed(*lease, std::move(glb).error().context(
                              fmt::format("draw landblock 0x{:04X} in 3D", landblock)));
  auto body = shared(std::move(*glb));
  s.cache.put(key, body);
  return {200, std::string(kGlb), std::move(body)};
}

// Gives the first and last line of the engine's account and a text made from its counts. The
// candidates are added on request, with the fate filter narrowed to the rejected ones.
Answer World::explain(std::uint16_t landblock, bool rejected) {
  ExplainOptions options{.landblock = landblock, .mode = state_->options.mode};
  if (rejected) options.fate = "rejected";
  auto explained = state_->explain(options);
  // The error is already a finished answer with its own status, so it is passed on as it is.
  if (!explained) return std::move(explained).error();
  const auto& lines = explained->lines;
  Json out{{"landblock", hex16_json(landblock)},
           {"head", lines.front()},
           {"summary", lines.back()},
           {"text", explain_summary_text(options, explained->counts)}};
  if (rejected) out["candidates"] = candidates(*explained);
  return ok_json(out);
}

// Runs the same account as explain, but filtered by distance from a spot and not by fate, so the
// answer holds the candidates without the head and summary.
Answer World::near(std::uint16_t landblock, float x, float y, float radius) {
  ExplainOptions options{.landblock = landblock, .mode = state_->options.mode};
  options.near = std::pair(x, y);
  options.radius = radius;
  auto explained = state_->explain(options);
  if (!explained) return std::move(explained).error();
  return ok_json(Json{{"landblock", hex16_json(landblock)},
                      {"near", Json::array({f32_json(x), f32_json(y)})},
                      {"radius", f32_json(radius)},
                      {"candidates", candidates(*explained)}});
}

// The two ids are opposite corners of a rectangle, not the ends of a numeric range: 0x1020 to
// 0x1221 covers x 0x10 to 0x12 and y 0x20 to 0x21, six landblocks. If a low coordinate is above
// its high one, nothing is searched and the lists are empty.
Answer World::find(std::uint32_t obj_id, std::uint16_t lo, std::uint16_t hi) {
  State& s = *state_;
  const int x_lo = landblock_x(lo), x_hi = landblock_x(hi), y_lo = landblock_y(lo),
            y_hi = landblock_y(hi);
  if (auto moved = s.bakes_moved()) return std::move(*moved);
  Json found = Json::array(), failures = Json::array();
  bool truncated = false;
  // One lease serves the whole search, so a large rectangle occupies a single baker.
  auto lease = s.pool->lease();
  if (!lease) return json_error(500, lease.error());
  for (int lx = x_lo; lx <= x_hi; ++lx)
    for (int ly = y_lo; ly <= y_hi; ++ly) {
      const auto lb = static_cast<std::uint16_t>(lx << 8 | ly);
      if (!s.terrain.test(lb)) continue;
      auto loaded = s.load(**lease, lb);
      // An error marked as the baker's ends the search, since the landblocks after it would be
      // read through the same baker. Other errors concern this landblock alone and are listed
      // below.
      if (!loaded && loaded.error().baker)
        return failed(*lease, std::move(loaded).error().context(
                                  fmt::format("search landblock 0x{:04X}", lb)));
      if (!loaded) {
        // One damaged file: the search answers the others and names it.
        failures.push_back(
            Json{{"landblock", hex16_json(lb)},
                 {"error", fmt::format("{}", fmt::join(loaded.error().error.chain(), ": "))}});
        continue;
      }
      if (!*loaded) continue;
      const auto& placements = (*loaded)->placements;
      for (std::size_t i = 0; i < placements.size(); ++i) {
        if (placements[i].obj_id != obj_id) continue;
        // Set only by a match beyond the limit, so exactly kMaxFound matches are not reported as
        // truncated. The scan goes on afterwards, and damaged files further along are still named.
        if (found.size() == kMaxFound) {
          truncated = true;
          continue;
        }
        found.push_back(placement_feature(placements[i], i, lb));
        // The matches of many landblocks share one list, so each has to say where it belongs; its
        // index counts within that landblock's full placement list.
        found.back()["landblock"] = hex16_json(lb);
      }
    }
  return ok_json(Json{{"obj_id", hex32_json(obj_id)},
                      {"truncated", truncated},
                      {"placements", std::move(found)},
                      {"failed", std::move(failures)}});
}

// Handles the four kinds in turn: placements from a bake need no baker and return first, then come
// records, placements from the engine, and the two previews.
Answer World::file(std::uint16_t landblock, LandblockFile which) {
  State& s = *state_;
  if (!s.terrain.test(landblock)) return not_found(landblock);
  if (auto moved = s.bakes_moved()) return std::move(*moved);
  if (which == LandblockFile::kPlacements && s.bake) {
    // The body returned below shares ownership of the whole reading while pointing at its text, so
    // the text stays alive for as long as the answer does.
    auto file = s.verified_file(landblock, false);
    if (!file) return json_error(500, file.error());
    if (!*file)
      return json_error(
          404,
          Error(fmt::format("the bake directory holds no file for landblock 0x{:04X}", landblock)));
    // The text of the reading kept under its stamp, not a copy of it.
    return {200, "text/plain; charset=utf-8",
            std::shared_ptr<const std::string>(*file, &(*file)->text)};
  }
  auto lease = s.pool->lease();
  if (!lease) return json_error(500, lease.error());
  if (which == LandblockFile::kRecords) {
    // From the archive the engine reads, as it was opened and checked at start.
    Json out{{"landblock", hex16_json(landblock)}};
    // A record that cannot be read puts its error under its own key, so the other one is still
    // shown and the status stays 200.
    for (const auto& [key, id] :
         {std::pair("terrain", dat::landblock::cell_landblock_id(landblock)),
          std::pair("info", dat::landblock::landblock_info_id(landblock))}) {
      auto record = inspect_record((*lease)->cell(), ArchiveKind::kCell, id);
      if (record)
        out[key] = std::move(*record);
      else
        out[key] = Json{{"error", fmt::format("{}", fmt::join(record.error().chain(), ": "))}};
    }
    return ok(kJson, dump_json(out, true));
  }
  // With a bake directory this kind has already returned, so what is written here is the engine's
  // placements as lines of text.
  if (which == LandblockFile::kPlacements) {
    auto loaded = s.load(**lease, landblock);
    if (!loaded) return failed(*lease, loaded.error());
    if (!*loaded) return not_found(landblock);
    std::string text = baker::format_placement_lines((*loaded)->placements);
    return ok("text/plain; charset=utf-8", std::move(text));
  }
  // The preview: the engine's with its rejected candidates, or the bake's.
  Result<LandblockView> view = std::unexpected(Error("unset"));
  // Both branches replace the placeholder error or return, so it does not reach the check after
  // them.
  if (!s.bake) {
    view = load_preview(
        **lease,
        PreviewOptions{
            .landblock = landblock, .mode = s.options.mode, .bake_dir = {}, .explain = true});
  } else {
    auto loaded = s.load(**lease, landblock);
    if (!loaded) return failed(*lease, loaded.error());
    if (!*loaded) return not_found(landblock);
    view = make_landblock_view(**lease, (*loaded)->inputs, s.options.mode, (*loaded)->placements,
                               "bake");
  }
  if (!view) return failed(*lease, view.error());
  // Two kinds are left at this point, so anything that is not the PNG is the HTML page.
  const bool png = which == LandblockFile::kPreviewPng;
  auto bytes = render_preview(*view, png ? PictureFormat::kPng : PictureFormat::kHtml);
  if (!bytes) return json_error(500, bytes.error());
  return ok(png ? kPng : "text/html; charset=utf-8", std::move(*bytes));
}

}  // namespace stavemoor::serve
