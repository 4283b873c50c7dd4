// What the world model's answers share: the state opened once (the pool of
// bakers, the cache, which landblocks have terrain, the bake directories and
// their stamps), a landblock as loaded for drawing, and the small helpers
// that make answers. Private to the library.
#pragma once

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <array>
#include <bitset>
#include <cmath>
#include <numbers>
#include <sstream>

#include "stavemoor/record_json/explain_lines.h"
#include "stavemoor/record_json/inspect_record.h"
#include "baker_pool.h"
#include "tile_pyramid.h"
#include "stavemoor/serve/world.h"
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

namespace stavemoor::serve {

using namespace bake_dir;
using namespace pictures;
using namespace raster;
using namespace record_json;

namespace internal {

using scenery_bake::kObjectFateCount;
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

inline std::shared_ptr<const std::string> shared(std::string text) {
  return std::make_shared<const std::string>(std::move(text));
}

inline Answer ok(std::string_view type, std::string body) {
  return {200, std::string(type), shared(std::move(body))};
}

inline Answer ok_json(const Json& json) { return ok(kJson, dump_json(json)); }

inline Answer not_found(std::uint16_t landblock) {
  return json_error(404, Error(fmt::format("landblock 0x{:04X} has no terrain record in {}", landblock,
                                           baker::kCellArchive.short_name)));
}

inline int landblock_x(std::uint16_t lb) { return lb >> 8; }
inline int landblock_y(std::uint16_t lb) { return lb & 0xFF; }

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

}  // namespace internal

using namespace internal;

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

  TileVersion tile_version;  // what the tiles' ETags name (world_tiles.cc starts it)

  void start_tile_version();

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

namespace internal {

// A failed drawing: the error report as a 500, and the baker not reused.
inline Answer failed(BakerPool::Lease& lease, const Error& error) {
  lease.spoil();
  return json_error(500, error);
}

// The same for a landblock that did not load; a damaged bake file leaves the
// baker sound.
inline Answer failed(BakerPool::Lease& lease, const LoadFailure& failure) {
  if (failure.baker) lease.spoil();
  return json_error(500, failure.error);
}

// The candidate lines of an explanation, without its landblock and summary lines.
inline Json candidates(const Explanation& explanation) {
  const auto& lines = explanation.lines;
  return Json(std::vector<Json>(lines.begin() + 1, lines.end() - 1));
}

inline std::vector<PlacedShape> shapes_of(baker::Baker& baker, std::span<const Placement> placements) {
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

inline Json placement_feature(const Placement& p, std::size_t index, std::uint16_t landblock) {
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


}  // namespace internal

}  // namespace stavemoor::serve
