#include "serve_world.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <array>
#include <bitset>
#include <cmath>
#include <numbers>
#include <sstream>

#include "explain.h"
#include "inspect.h"
#include "serve_pool.h"
#include "stavemoor/bake_dir/bake_diff.h"
#include "stavemoor/bake_dir/bake_dir.h"
#include "stavemoor/bake_dir/bake_reading.h"
#include "stavemoor/bake_dir/verified_file.h"
#include "stavemoor/baker/bake_files.h"
#include "stavemoor/baker/placement_line.h"
#include "stavemoor/dat/landblock.h"
#include "stavemoor/export/gltf_scene.h"
#include "stavemoor/pictures/ground.h"
#include "stavemoor/pictures/landblock_view.h"
#include "stavemoor/pictures/map.h"
#include "stavemoor/pictures/palette.h"
#include "stavemoor/pictures/png_file.h"
#include "stavemoor/pictures/preview.h"
#include "stavemoor/pictures/preview_picture.h"
#include "stavemoor/raster/canvas.h"
#include "stavemoor/raster/png_codec.h"
#include "stavemoor/record_json/json_values.h"

namespace stavemoor::tools::serve {

using namespace bake_dir;
using namespace pictures;
using namespace raster;
using namespace record_json;

namespace {

using scenery_bake::ObjectFate;
using scenery_bake::Placement;

constexpr std::string_view kJson = "application/json";
constexpr std::string_view kPng = "image/png";
constexpr std::string_view kGlb = "model/gltf-binary";
// Objects reach a few metres past their landblock: tiles draw their
// neighbours' outlines within this margin.
constexpr double kOverhangMetres = 16;
// The most placements one search answers with.
constexpr std::size_t kMaxFound = 20000;

std::shared_ptr<const std::string> shared(std::string text) {
  return std::make_shared<const std::string>(std::move(text));
}

Answer ok(std::string_view type, std::string body) {
  return {200, std::string(type), shared(std::move(body))};
}

Answer ok_json(const Json& json) { return ok(kJson, dump_json(json)); }

Answer not_found(std::uint16_t landblock) {
  return json_error(404, Error(fmt::format("landblock 0x{:04X} has no terrain record in {}", landblock,
                                           baker::kCellArchive.short_name)));
}

int landblock_x(std::uint16_t lb) { return lb >> 8; }
int landblock_y(std::uint16_t lb) { return lb & 0xFF; }

// One landblock as the tiles and the features show it.
struct Loaded {
  baker::LandblockInputs inputs;
  std::vector<Placement> placements;
  bool file = true;  // with a bake directory: it holds the landblock's file
};

// Why a landblock did not load: the baker failed (it is not to be reused),
// or only the bake directory's file did.
struct LoadFailure {
  Error error;
  bool baker = true;
  [[nodiscard]] LoadFailure context(std::string outer) && {
    return {std::move(error).context(std::move(outer)), baker};
  }
};

}  // namespace

struct World::State {
  WorldOptions options;
  std::unique_ptr<BakerPool> pool;
  AnswerCache cache;
  std::bitset<0x10000> terrain;  // landblocks whose terrain record is in the directory
  std::array<int, 4> bounds{0, 0, 0xFE, 0xFE};
  TerrainColours colours{};
  std::shared_ptr<const std::string> info;  // info_body(), made once
  // Opened once at start: a tile reads thousands of their files.
  std::optional<BakeDir> bake, compare;

  // The stamps of the bake files as last seen (BakeDir::placement_stamp).
  // Answers made from bake files are cached under their files' stamps or,
  // for tiles and the diff overview, under `generation`, which any change
  // seen bumps: no cached answer outlives the reading it was made from, so
  // every endpoint answers from the same reading of a landblock's file.
  mutable std::mutex stamps_mutex;
  mutable std::unordered_map<std::uint32_t, std::string> stamps;
  mutable std::atomic<std::uint64_t> generation{0};

  // The diff overview (JSON, with a compare directory) and the generation it was made at.
  std::mutex overview_mutex;
  std::string diff_overview;
  std::uint64_t overview_generation = 0;

  explicit State(const WorldOptions& o) : options(o), cache(o.cache_bytes) {}

  // The stamp of the landblock's files now ("" without that bake), a change
  // since they were last seen noted in `generation`.
  std::string stamp(std::uint16_t landblock, bool compared = false) const {
    const std::optional<BakeDir>& dir = compared ? compare : bake;
    if (!dir) return {};
    std::string now = dir->placement_stamp(landblock);
    const std::uint32_t key = landblock | (compared ? 0x10000u : 0u);
    const std::lock_guard lock(stamps_mutex);
    const auto [seen, first] = stamps.try_emplace(key, now);
    if (!first && seen->second != now) {
      seen->second = now;
      ++generation;
    }
    return now;
  }

  // The landblock's file of the bake directory (or of the compared one).
  Result<std::optional<std::vector<Placement>>> bake_file(std::uint16_t landblock, bool compared = false) const {
    stamp(landblock, compared);
    STAVEMOOR_ASSIGN_OR_RETURN(auto file, read_verified_bake_file(compared ? *compare : *bake, landblock));
    if (!file) return std::nullopt;
    return std::optional(std::move(file->placements));
  }

  // The landblock with the bake's placements (the compared bake's with
  // `compared`), or the engine's without a bake.
  std::expected<std::optional<Loaded>, LoadFailure> load(baker::Baker& baker, std::uint16_t landblock,
                                                         bool compared = false) const {
    auto inputs = baker.load_landblock(landblock);
    if (!inputs) return std::unexpected(LoadFailure{std::move(inputs).error(), true});
    if (!*inputs) return std::nullopt;
    Loaded out{.inputs = std::move(**inputs), .placements = {}, .file = true};
    if (bake) {
      auto from_file = bake_file(landblock, compared);
      if (!from_file) return std::unexpected(LoadFailure{std::move(from_file).error(), false});
      out.file = from_file->has_value();
      if (*from_file) out.placements = std::move(**from_file);
    } else {
      auto placed = baker.place(out.inputs, options.mode);
      if (!placed) return std::unexpected(LoadFailure{std::move(placed).error(), true});
      out.placements = std::move(*placed);
    }
    return std::optional(std::move(out));
  }

  // The engine's account of a landblock, or the answer refusing it.
  std::expected<Explanation, Answer> explain(const ExplainOptions& options) {
    if (!terrain.test(options.landblock)) return std::unexpected(not_found(options.landblock));
    auto lease = pool->lease();
    if (!lease) return std::unexpected(json_error(500, lease.error()));
    auto explained = explain_landblock(**lease, options);
    if (!explained) {
      lease->spoil();
      return std::unexpected(
          json_error(500, explained.error().context(fmt::format("explain landblock 0x{:04X}", options.landblock))));
    }
    if (!*explained) return std::unexpected(not_found(options.landblock));
    return std::move(**explained);
  }

  // What the page asks first: mode, source, bounds, colours and which
  // landblocks have terrain. Nothing in it changes once open.
  std::string info_body() const {
    Json fates = Json::object();
    for (std::size_t k = 0; k + 1 < kObjectFateCount; ++k) {
      const auto fate = static_cast<ObjectFate>(k);
      fates[std::string(to_string(fate))] = css_colour(palette::fate(fate));
    }
    std::string bits(0x10000 / 8, '\0');
    for (std::size_t lb = 0; lb < 0x10000; ++lb)
      if (terrain.test(lb)) bits[lb >> 3] = static_cast<char>(bits[lb >> 3] | (1 << (lb & 7)));
    Json warnings = Json::array();
    for (const std::string& w : options.warnings) warnings.push_back(w);
    return dump_json(Json{{"mode", to_string(options.mode)},
                          {"source", source()},
                          {"compare", options.compare_dir.has_value()},
                          {"warnings", std::move(warnings)},
                          {"max_zoom", kMaxZoom},
                          {"object_zoom", kObjectZoom},
                          {"max_find_landblocks", kMaxFindLandblocks},
                          {"bounds", Json::array({bounds[0], bounds[1], bounds[2], bounds[3]})},
                          {"fate_colours", std::move(fates)},
                          {"diff_colours", Json{{"only_a", css_colour(palette::kOnlyA)},
                                                {"only_b", css_colour(palette::kOnlyB)},
                                                {"changed", css_colour(palette::kChanged)}}},
                          {"terrain", base64(bits)}});
  }

  std::string source() const { return options.bake_dir ? "bake" : "engine"; }

  // Counts per differing landblock of the two bakes, as they are now.
  Result<std::string> make_diff_overview() const {
    Json landblocks = Json::array();
    auto counts = diff_bake_dirs(*bake, *compare, [&](const LandblockDiff& d) {
      if (!d.differs()) return;
      DiffCounts kinds;
      kinds.add(d);
      landblocks.push_back(Json{{"landblock", hex16_json(d.landblock)},
                                {"file", d.in_a == d.in_b ? "both" : d.in_a ? "only_a" : "only_b"},
                                {"only_a", kinds.only_a},
                                {"only_b", kinds.only_b},
                                {"moved", kinds.moved},
                                {"raised", kinds.raised},
                                {"turned", kinds.turned},
                                {"rescaled", kinds.rescaled}});
    });
    if (!counts) return std::unexpected(std::move(counts).error().context("diff the two bakes"));
    std::string summary = diff_summary(*counts);
    if (!summary.empty() && summary.back() == '\n') summary.pop_back();
    return dump_json(Json{{"summary", summary}, {"landblocks", std::move(landblocks)}});
  }
};

Answer json_error(int status, const Error& error) {
  Json chain = Json::array();
  for (const std::string& link : error.chain()) chain.push_back(link);
  const Json body{{"status", status}, {"error", fmt::format("{}", fmt::join(error.chain(), ": "))},
                  {"chain", std::move(chain)}};
  return {status, std::string(kJson), shared(dump_json(body))};
}

namespace {

// A failed drawing: the error report as a 500, and the baker not reused.
Answer failed(BakerPool::Lease& lease, const Error& error) {
  lease.spoil();
  return json_error(500, error);
}

// The same for a landblock that did not load; a damaged bake file leaves the
// baker sound.
Answer failed(BakerPool::Lease& lease, const LoadFailure& failure) {
  if (failure.baker) lease.spoil();
  return json_error(500, failure.error);
}

// The candidate lines of an explanation, without its landblock and summary lines.
Json candidates(const Explanation& explanation) {
  const auto& lines = explanation.lines;
  return Json(std::vector<Json>(lines.begin() + 1, lines.end() - 1));
}

std::vector<PlacedShape> shapes_of(baker::Baker& baker, std::span<const Placement> placements) {
  std::vector<PlacedShape> out;
  out.reserve(placements.size());
  for (const Placement& p : placements) {
    PlacedShape shape{.placement = p, .angle = yaw_of(p), .outline = {}};
    if (const auto mesh = baker.mesh_lookup().mesh(p.obj_id))
      shape.outline = place_outline(plan_outline(mesh->vertices), shape.angle, p.scale, p.x, p.y);
    out.push_back(std::move(shape));
  }
  return out;
}

Json placement_feature(const Placement& p, std::size_t index, std::uint16_t landblock) {
  const double heading = std::fmod(yaw_of(p) * 180 / std::numbers::pi + 360, 360);
  const double wx = landblock_x(landblock) * kLandblockMetres + double{p.x};
  const double wy = landblock_y(landblock) * kLandblockMetres + double{p.y};
  return Json{{"index", index},
              {"obj_id", hex32_json(p.obj_id)},
              {"x", baker::format_fixed6(p.x)},
              {"y", baker::format_fixed6(p.y)},
              {"z", baker::format_fixed6(p.z)},
              {"qw", baker::format_fixed6(p.qw)},
              {"qz", baker::format_fixed6(p.qz)},
              {"scale", baker::format_fixed6(p.scale)},
              {"heading", std::isfinite(heading) ? Json(std::round(heading * 10) / 10) : Json()},
              {"vertex", Json::array({p.source_cell_x, p.source_cell_y})},
              {"object_index", p.source_obj_idx},
              {"colour", css_colour(palette::object(p.obj_id))},
              {"wx", std::isfinite(wx) ? Json(wx) : Json()},
              {"wy", std::isfinite(wy) ? Json(wy) : Json()}};
}

}  // namespace

World::World(std::unique_ptr<State> state) : state_(std::move(state)) {}
World::~World() = default;

Result<std::unique_ptr<World>> World::open(const WorldOptions& options) {
  auto state = std::make_unique<State>(options);
  const std::string dat_dir = options.dat_dir;
  const std::uint32_t region = options.region_id;
  STAVEMOOR_ASSIGN_OR_RETURN(
      state->pool, BakerPool::open([dat_dir, region] { return baker::Baker::open(dat_dir, region); },
                                   options.renderers));
  {
    STAVEMOOR_ASSIGN_OR_RETURN(auto lease, state->pool->lease());
    std::array<int, 4> b{0xFF, 0xFF, 0, 0};
    for (const auto& [id, entry] : lease->cell().directory()) {
      if ((id & 0xFFFFu) != 0xFFFFu) continue;
      const auto lb = static_cast<std::uint16_t>(id >> 16);
      state->terrain.set(lb);
      b[0] = std::min(b[0], landblock_x(lb)), b[1] = std::min(b[1], landblock_y(lb));
      b[2] = std::max(b[2], landblock_x(lb)), b[3] = std::max(b[3], landblock_y(lb));
    }
    if (b[0] <= b[2]) state->bounds = b;
    state->colours = terrain_colours(terrain_type_names(lease->region()));
  }
  // A directory that is not a bake, or cannot be listed, is reported now,
  // not on each request.
  for (const auto& [path, dir] :
       {std::pair(&options.bake_dir, &state->bake), std::pair(&options.compare_dir, &state->compare)}) {
    if (!*path) continue;
    STAVEMOOR_ASSIGN_OR_RETURN(OpenedBake opened, open_bake(**path));
    dir->emplace(std::move(opened.dir));
  }
  if (state->compare && state->bake) {
    STAVEMOOR_ASSIGN_OR_RETURN(state->diff_overview, state->make_diff_overview());
  }
  state->info = shared(state->info_body());
  return std::unique_ptr<World>(new World(std::move(state)));
}

Answer World::info() const { return {200, std::string(kJson), state_->info}; }

Answer World::tile(int z, int x, int y) {
  State& s = *state_;
  const int side = 1 << z;  // pixels a landblock
  const int left = x * kTileSize, top = y * kTileSize;
  const int margin = z >= kObjectZoom ? static_cast<int>(std::ceil(kOverhangMetres * side / kLandblockMetres)) : 0;
  // Landblock columns east and rows south (row 0 is y index 255) that reach the tile.
  const int col_lo = std::max(0, (left - margin) / side), col_hi = std::min(255, (left + kTileSize - 1 + margin) / side);
  const int row_lo = std::max(0, (top - margin) / side), row_hi = std::min(255, (top + kTileSize - 1 + margin) / side);
  bool any = false;
  for (int col = col_lo; col <= col_hi; ++col)
    for (int row = row_lo; row <= row_hi; ++row) {
      const auto lb = static_cast<std::uint16_t>(col << 8 | (255 - row));
      if (!s.terrain.test(lb)) continue;
      any = true;
      // A few landblocks a tile at object zooms: their files are looked at
      // on each request. A low zoom tile is drawn again once any answer has
      // seen a file change.
      if (z >= kObjectZoom) s.stamp(lb);
    }
  const std::string key = fmt::format("tile/{}/{}/{}/{}", z, x, y, s.generation.load());
  if (auto body = s.cache.get(key)) return {200, std::string(kPng), std::move(body)};

  Canvas canvas(kTileSize, kTileSize, palette::kNoLandblock);
  if (any) {
    auto lease = s.pool->lease();
    if (!lease) return json_error(500, lease.error());
    struct Drawn {
      LandblockFrame frame;
      std::vector<PlacedShape> shapes;
    };
    std::vector<Drawn> drawn;
    for (int col = col_lo; col <= col_hi; ++col)
      for (int row = row_lo; row <= row_hi; ++row) {
        const auto lb = static_cast<std::uint16_t>(col << 8 | (255 - row));
        if (!s.terrain.test(lb)) continue;
        auto loaded = s.load(**lease, lb);
        if (!loaded)
          return failed(*lease, std::move(loaded).error().context(fmt::format("draw landblock 0x{:04X}", lb)));
        if (!*loaded) continue;
        const LandblockFrame frame{col * side - left, row * side - top, side};
        const Loaded& l = **loaded;
        if (z < kObjectZoom) {
          draw_map_landblock(canvas, frame, (*lease)->scene_tables(), l.inputs, l.placements, s.options.mode,
                             s.colours);
          continue;
        }
        draw_ground(canvas, frame, (*lease)->scene_tables(), l.inputs.terrain, lb, s.options.mode, s.colours,
                    GroundStyle{});
        draw_footprints(canvas, frame, l.inputs.footprints);
        drawn.push_back({frame, shapes_of(**lease, l.placements)});
      }
    // Objects over every ground, so a neighbour's ground never hides an overhang.
    const double dot = std::clamp(0.6 * side / kLandblockMetres, 1.0, 3.5);
    for (const Drawn& d : drawn) draw_placed_shapes(canvas, d.frame, d.shapes, dot);
  }
  auto png = png_file(canvas);
  if (!png) return json_error(500, png.error());
  auto body = shared(std::move(*png));
  s.cache.put(key, body);
  return {200, std::string(kPng), std::move(body)};
}

Answer World::landblock(std::uint16_t landblock, bool compared) {
  State& s = *state_;
  if (compared && !s.compare) return json_error(404, Error("no second bake to compare: start with --compare"));
  const std::string key =
      fmt::format("landblock/{:04X}/{}/{}", landblock, compared ? "B" : "A", s.stamp(landblock, compared));
  if (auto body = s.cache.get(key)) return {200, std::string(kJson), std::move(body)};
  if (!s.terrain.test(landblock)) return not_found(landblock);
  auto lease = s.pool->lease();
  if (!lease) return json_error(500, lease.error());
  auto loaded = s.load(**lease, landblock, compared);
  if (!loaded) return failed(*lease, loaded.error());
  if (!*loaded) return not_found(landblock);
  Json placements = Json::array();
  for (std::size_t i = 0; i < (*loaded)->placements.size(); ++i)
    placements.push_back(placement_feature((*loaded)->placements[i], i, landblock));
  Json buildings = Json::array();
  for (const scenery_bake::Rect& r : (*loaded)->inputs.footprints)
    buildings.push_back(Json::array({f32_json(r.min_x), f32_json(r.min_y), f32_json(r.max_x), f32_json(r.max_y)}));
  Json out{{"landblock", hex16_json(landblock)},
           {"mode", to_string(s.options.mode)},
           {"source", s.source()},
           {"file", (*loaded)->file},
           {"placements", std::move(placements)},
           {"buildings", std::move(buildings)}};
  auto body = shared(dump_json(out));
  s.cache.put(key, body);
  return {200, std::string(kJson), std::move(body)};
}

Answer World::glb(std::uint16_t landblock) {
  State& s = *state_;
  if (!s.terrain.test(landblock)) return not_found(landblock);
  exports::GltfScene scene;
  scene.mode = s.options.mode;
  // One damaged object is drawn as a marker, not a failed view.
  scene.mark_damaged_objects = true;
  // Ascending ids: x outer, y inner.
  for (int lx = landblock_x(landblock) - 1; lx <= landblock_x(landblock) + 1; ++lx)
    for (int ly = landblock_y(landblock) - 1; ly <= landblock_y(landblock) + 1; ++ly) {
      if (lx < 0 || lx > 0xFF || ly < 0 || ly > 0xFF) continue;
      const auto lb = static_cast<std::uint16_t>(lx << 8 | ly);
      if (s.terrain.test(lb)) scene.landblocks.push_back(lb);
    }
  // Under the stamps of every file it draws, as the landblock answers are.
  std::string key = fmt::format("glb/{:04X}", landblock);
  for (const std::uint16_t lb : scene.landblocks) key += fmt::format("/{}/{}", s.stamp(lb), s.stamp(lb, true));
  if (auto body = s.cache.get(key)) return {200, std::string(kGlb), std::move(body)};
  const auto files_of = [&s](bool compared) -> exports::PlacementFileReader {
    return [&s, compared](std::uint16_t lb) { return s.bake_file(lb, compared); };
  };
  if (s.bake && s.compare)
    scene.placement_sets = {{"A", files_of(false)}, {"B", files_of(true)}};
  else if (s.bake)
    scene.placement_sets = {{"", files_of(false)}};
  auto lease = s.pool->lease();
  if (!lease) return json_error(500, lease.error());
  auto glb = exports::build_glb(**lease, scene);
  if (!glb)
    return failed(*lease, std::move(glb).error().context(fmt::format("draw landblock 0x{:04X} in 3D", landblock)));
  auto body = shared(std::move(*glb));
  s.cache.put(key, body);
  return {200, std::string(kGlb), std::move(body)};
}

Answer World::explain(std::uint16_t landblock, bool rejected) {
  ExplainOptions options{.landblock = landblock, .mode = state_->options.mode};
  if (rejected) options.fate = "rejected";
  auto explained = state_->explain(options);
  if (!explained) return std::move(explained).error();
  const auto& lines = explained->lines;
  Json out{{"landblock", hex16_json(landblock)},
           {"head", lines.front()},
           {"summary", lines.back()},
           {"text", explain_summary_text(options, explained->counts)}};
  if (rejected) out["candidates"] = candidates(*explained);
  return ok_json(out);
}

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

Answer World::find(std::uint32_t obj_id, std::uint16_t lo, std::uint16_t hi) {
  State& s = *state_;
  const int x_lo = landblock_x(lo), x_hi = landblock_x(hi), y_lo = landblock_y(lo), y_hi = landblock_y(hi);
  Json found = Json::array();
  bool truncated = false;
  auto lease = s.pool->lease();
  if (!lease) return json_error(500, lease.error());
  for (int lx = x_lo; lx <= x_hi; ++lx)
    for (int ly = y_lo; ly <= y_hi; ++ly) {
      const auto lb = static_cast<std::uint16_t>(lx << 8 | ly);
      if (!s.terrain.test(lb)) continue;
      auto loaded = s.load(**lease, lb);
      if (!loaded) return failed(*lease, std::move(loaded).error().context(fmt::format("search landblock 0x{:04X}", lb)));
      if (!*loaded) continue;
      const auto& placements = (*loaded)->placements;
      for (std::size_t i = 0; i < placements.size(); ++i) {
        if (placements[i].obj_id != obj_id) continue;
        if (found.size() == kMaxFound) {
          truncated = true;
          continue;
        }
        found.push_back(placement_feature(placements[i], i, lb));
        found.back()["landblock"] = hex16_json(lb);
      }
    }
  return ok_json(Json{{"obj_id", hex32_json(obj_id)}, {"truncated", truncated}, {"placements", std::move(found)}});
}

Answer World::file(std::uint16_t landblock, LandblockFile which) {
  State& s = *state_;
  if (!s.terrain.test(landblock)) return not_found(landblock);
  if (which == LandblockFile::kPlacements && s.bake) {
    s.stamp(landblock);
    auto file = read_verified_bake_file(*s.bake, landblock);
    if (!file) return json_error(500, file.error());
    if (!*file)
      return json_error(404, Error(fmt::format("the bake directory holds no file for landblock 0x{:04X}", landblock)));
    return ok("text/plain; charset=utf-8", std::move((*file)->text));
  }
  auto lease = s.pool->lease();
  if (!lease) return json_error(500, lease.error());
  if (which == LandblockFile::kRecords) {
    // From the archive the engine reads, as it was opened and checked at start.
    Json out{{"landblock", hex16_json(landblock)}};
    for (const auto& [key, id] : {std::pair("terrain", dat::landblock::cell_landblock_id(landblock)),
                                  std::pair("info", dat::landblock::landblock_info_id(landblock))}) {
      auto record = inspect_record((*lease)->cell(), ArchiveKind::kCell, id);
      if (record) out[key] = std::move(*record);
      else out[key] = Json{{"error", fmt::format("{}", fmt::join(record.error().chain(), ": "))}};
    }
    return ok(kJson, dump_json(out, true));
  }
  if (which == LandblockFile::kPlacements) {
    auto loaded = s.load(**lease, landblock);
    if (!loaded) return failed(*lease, loaded.error());
    if (!*loaded) return not_found(landblock);
    std::string text;
    for (const Placement& p : (*loaded)->placements) text += baker::format_placement_line(p);
    return ok("text/plain; charset=utf-8", std::move(text));
  }
  // The preview: the engine's with its rejected candidates, or the bake's.
  Result<LandblockView> view = std::unexpected(Error("unset"));
  if (!s.bake) {
    view = load_preview(**lease, PreviewOptions{.landblock = landblock, .mode = s.options.mode, .bake_dir = {}, .explain = true});
  } else {
    auto loaded = s.load(**lease, landblock);
    if (!loaded) return failed(*lease, loaded.error());
    if (!*loaded) return not_found(landblock);
    view = make_landblock_view(**lease, (*loaded)->inputs, s.options.mode, (*loaded)->placements, "bake");
  }
  if (!view) return failed(*lease, view.error());
  const bool png = which == LandblockFile::kPreviewPng;
  auto bytes = render_preview(*view, png ? PictureFormat::kPng : PictureFormat::kHtml);
  if (!bytes) return json_error(500, bytes.error());
  return ok(png ? kPng : "text/html; charset=utf-8", std::move(*bytes));
}

Answer World::diff_overview() {
  State& s = *state_;
  if (!s.compare || !s.bake) return json_error(404, Error("no second bake to compare: start with --compare"));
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

}  // namespace stavemoor::tools::serve
