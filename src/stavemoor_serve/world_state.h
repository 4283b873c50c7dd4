// What the world model's answers share: the state opened once (the pool of
// bakers, the cache, which landblocks have terrain, the bake directories and
// their stamps), a landblock as loaded for drawing, and the small helpers
// that make answers. Private to the library.
#pragma once

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <cmath>
#include <mutex>
#include <numbers>
#include <sstream>
#include <unordered_map>

#include "baker_pool.h"
#include "stavemoor/bake_dir/bake_diff.h"
#include "stavemoor/bake_dir/bake_dir.h"
#include "stavemoor/bake_dir/bake_reading.h"
#include "stavemoor/bake_dir/verified_file.h"
#include "stavemoor/baker/bake_files.h"
#include "stavemoor/baker/placement_line.h"
#include "stavemoor/common/text.h"
#include "stavemoor/dat/landblock.h"
#include "stavemoor/export/gltf_scene.h"
#include "stavemoor/export/placement_row.h"
#include "stavemoor/pictures/diff_picture.h"
#include "stavemoor/pictures/ground.h"
#include "stavemoor/pictures/landblock_view.h"
#include "stavemoor/pictures/map.h"
#include "stavemoor/pictures/palette.h"
#include "stavemoor/pictures/png_file.h"
#include "stavemoor/pictures/preview.h"
#include "stavemoor/pictures/preview_picture.h"
#include "stavemoor/raster/canvas.h"
#include "stavemoor/raster/png_codec.h"
#include "stavemoor/record_json/explain_lines.h"
#include "stavemoor/record_json/inspect_record.h"
#include "stavemoor/record_json/json_values.h"
#include "stavemoor/serve/world.h"
#include "tile_pyramid.h"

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
  return json_error(404, Error(fmt::format("landblock 0x{:04X} has no terrain record in {}",
                                           landblock, baker::kCellArchive.short_name)));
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
  std::vector<std::string> terrain_names;   // the Region's, in type order
  std::shared_ptr<const std::string> info;  // info_body(), made once
  // Opened once at start: a tile reads thousands of their files.
  std::optional<BakeDir> bake, compare;
  std::optional<baker::ManifestFields> bake_manifest,
      compare_manifest;  // none for an interrupted bake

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
  DiffCounts opening_counts;  // the two bakes' differences when the server opened

  // The bake files as last read, under their stamps: a large file is read,
  // hashed and parsed once, not on every request that draws it.
  struct ReadFile {
    std::string stamp;
    std::shared_ptr<const VerifiedBakeFile> file;  // null: no file
    [[nodiscard]] std::size_t bytes() const {
      return file ? file->text.size() + file->placements.size() * sizeof(Placement) : 0;
    }
  };
  mutable std::mutex files_mutex;
  mutable std::array<std::mutex, 64> file_readers;
  mutable std::unordered_map<std::uint32_t, ReadFile> files;
  mutable std::size_t file_bytes = 0;
  std::size_t file_budget;

  TileVersion tile_version;  // what the tiles' ETags name (world_tiles.cc starts it)

  void start_tile_version();

  // The answers and the bake files share the memory asked for, half each.
  explicit State(const WorldOptions& o)
      : options(o), cache(o.cache_bytes - o.cache_bytes / 2), file_budget(o.cache_bytes / 2) {}

  // An error when the bake directory's path no longer names the directory
  // opened at start (removed, or another moved in its place): its files
  // would say nothing true about what the page was opened on.
  std::optional<Error> bake_moved(bool compared) const {
    const std::optional<BakeDir>& dir = compared ? compare : bake;
    struct stat now {
    }, opened{};
    const bool gone = ::stat(dir->path().c_str(), &now) != 0;
    if (!gone && ::fstat(dir->fd(), &opened) == 0 && now.st_dev == opened.st_dev &&
        now.st_ino == opened.st_ino)
      return std::nullopt;
    return Error(fmt::format(
        "the {}bake directory `{}` was {} while serving: start stavemoor serve again to show it",
        compared ? "compared " : "", lossy_utf8(dir->path()),
        gone ? "removed" : "replaced by another"));
  }

  // The refusal of an answer drawn from the bakes once one has moved.
  std::optional<Answer> bakes_moved() const {
    for (const bool compared : {false, true}) {
      if (!(compared ? compare : bake)) continue;
      if (auto moved = bake_moved(compared)) return json_error(503, *moved);
    }
    return std::nullopt;
  }

  // The landblock's verified file, from the last reading while its stamp holds.
  Result<std::shared_ptr<const VerifiedBakeFile>> verified_file(std::uint16_t landblock,
                                                                bool compared) const {
    if (auto moved = bake_moved(compared)) return std::unexpected(std::move(*moved));
    const std::string now = stamp(landblock, compared);
    const std::uint32_t key = landblock | (compared ? 0x10000u : 0u);
    // Requests for one file at once wait for a single reading of it.
    const std::lock_guard reading(file_readers[key % file_readers.size()]);
    {
      const std::lock_guard lock(files_mutex);
      if (const auto seen = files.find(key); seen != files.end() && seen->second.stamp == now)
        return seen->second.file;
    }
    STAVEMOOR_ASSIGN_OR_RETURN(auto read,
                               read_verified_bake_file(compared ? *compare : *bake, landblock));
    ReadFile fresh{now,
                   read ? std::make_shared<const VerifiedBakeFile>(std::move(*read)) : nullptr};
    const std::size_t size = fresh.bytes();
    const std::lock_guard lock(files_mutex);
    if (auto old = files.find(key); old != files.end()) {
      file_bytes -= old->second.bytes();
      files.erase(old);
    }
    // Past the budget the oldest readings are not told apart from the others: any leaves.
    while (file_bytes + size > file_budget && !files.empty()) {
      file_bytes -= files.begin()->second.bytes();
      files.erase(files.begin());
    }
    if (size <= file_budget) {
      files.emplace(key, fresh);
      file_bytes += size;
    }
    return fresh.file;
  }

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
  Result<std::optional<std::vector<Placement>>> bake_file(std::uint16_t landblock,
                                                          bool compared = false) const {
    STAVEMOOR_ASSIGN_OR_RETURN(auto file, verified_file(landblock, compared));
    if (!file) return std::nullopt;
    return std::optional(file->placements);
  }

  // The landblock with the bake's placements (the compared bake's with
  // `compared`), or the engine's without a bake.
  std::expected<std::optional<Loaded>, LoadFailure> load(baker::Baker& baker,
                                                         std::uint16_t landblock,
                                                         bool compared = false) const {
    auto inputs = baker.load_landblock(landblock);
    if (!inputs) return std::unexpected(LoadFailure{std::move(inputs).error(), true});
    if (!*inputs) {
      if (!terrain.test(landblock)) return std::nullopt;
      return std::unexpected(LoadFailure{vanished_record(baker, landblock), true});
    }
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

  // A terrain record listed when the archive was opened that no longer
  // reads: the archive changed or failed under us, which is no "no record".
  static Error vanished_record(baker::Baker& baker, std::uint16_t landblock) {
    const std::uint32_t id = dat::landblock::cell_landblock_id(landblock);
    auto bytes = baker.cell().get_file(id);
    Error error =
        bytes ? Error("the record reads now but did not a moment ago") : bytes.error().to_error();
    return std::move(error).context(
        fmt::format("read CellLandblock 0x{:08X} from {}, listed when it was opened", id,
                    baker::kCellArchive.short_name));
  }

  // The engine's account of a landblock, or the answer refusing it.
  std::expected<Explanation, Answer> explain(const ExplainOptions& options) {
    if (!terrain.test(options.landblock)) return std::unexpected(not_found(options.landblock));
    auto lease = pool->lease();
    if (!lease) return std::unexpected(json_error(500, lease.error()));
    auto explained = explain_landblock(**lease, options);
    if (explained && !*explained)
      explained = std::unexpected(vanished_record(**lease, options.landblock));
    if (!explained) {
      lease->spoil();
      return std::unexpected(json_error(
          500,
          explained.error().context(fmt::format("explain landblock 0x{:04X}", options.landblock))));
    }
    return std::move(**explained);
  }

  // What the page asks first: mode, source, bounds, which landblocks have
  // terrain, and every colour the tiles and the page draw with their names,
  // for the legend. Nothing in it changes once open.
  std::string info_body() const {
    Json fates = Json::object();
    for (std::size_t k = 0; k + 1 < kObjectFateCount; ++k) {
      const auto fate = static_cast<ObjectFate>(k);
      fates[std::string(to_string(fate))] = css_colour(palette::fate(fate));
    }
    Json types = Json::array();
    for (std::size_t t = 0; t < terrain_names.size() && t < colours.size(); ++t)
      types.push_back(
          Json{{"type", t}, {"name", terrain_names[t]}, {"colour", css_colour(colours[t])}});
    std::string bits(0x10000 / 8, '\0');
    for (std::size_t lb = 0; lb < 0x10000; ++lb)
      if (terrain.test(lb)) bits[lb >> 3] = static_cast<char>(bits[lb >> 3] | (1 << (lb & 7)));
    Json warnings = Json::array();
    for (const std::string& w : options.warnings) warnings.push_back(w);
    Json bakes = Json::object();
    if (options.bake_dir) bakes["A"] = bake_named(*options.bake_dir, bake_manifest);
    if (options.compare_dir) bakes["B"] = bake_named(*options.compare_dir, compare_manifest);
    return dump_json(
        Json{{"mode", to_string(options.mode)},
             {"source", source()},
             {"compare", options.compare_dir.has_value()},
             {"static", false},
             {"warnings", std::move(warnings)},
             {"max_zoom", kMaxZoom},
             {"object_zoom", kObjectZoom},
             {"max_find_landblocks", kMaxFindLandblocks},
             {"landblock_metres", kLandblockMetres},
             {"bounds", Json::array({bounds[0], bounds[1], bounds[2], bounds[3]})},
             {"bakes", std::move(bakes)},
             {"terrain_types", std::move(types)},
             {"map_colours", Json{{"road", css_colour(palette::kRoad)},
                                  {"building", css_colour(palette::kBuilding)},
                                  {"building_edge", css_colour(palette::kBuildingEdge)},
                                  {"no_landblock", css_colour(palette::kNoLandblock)},
                                  {"density", css_colour(palette::kDensity)}}},
             {"fate_colours", std::move(fates)},
             {"diff_colours", Json{{"only_a", css_colour(palette::kOnlyA)},
                                   {"only_b", css_colour(palette::kOnlyB)},
                                   {"changed", css_colour(palette::kChanged)}}},
             {"diff_kinds", diff_kinds()},
             {"terrain", base64(bits)}});
  }

  // A bake as the page names it: its directory, mode and the first digits
  // of the archives' digests it was baked from (portal, cell, local).
  static Json bake_named(const std::string& dir,
                         const std::optional<baker::ManifestFields>& manifest) {
    if (!manifest) return Json{{"dir", dir}, {"mode", nullptr}, {"archives", nullptr}};
    const auto head = [](const std::string& hash) { return hash.substr(0, 8); };
    return Json{{"dir", dir},
                {"mode", to_string(manifest->mode)},
                {"archives", fmt::format("{} {} {}", head(manifest->portal_hash),
                                         head(manifest->cell_hash), head(manifest->local_hash))}};
  }

  // The diff's kinds with their colours and their counts when the server
  // opened (the page counts them again from the overview, which follows the files).
  Json diff_kinds() const {
    Json out = Json::array();
    for (std::size_t k = 0; k < kDiffKindNames.size(); ++k) {
      const auto kind = static_cast<DiffKind>(k);
      out.push_back(Json{{"kind", kDiffKindNames[k]},
                         {"label", kind_label(kind)},
                         {"colour", css_colour(kind_colour(kind))},
                         {"count", count_of(opening_counts, kind)}});
    }
    return out;
  }

  std::string source() const { return options.bake_dir ? "bake" : "engine"; }

  // Counts per differing landblock of the two bakes, as they are now; the
  // totals into `totals` when given.
  Result<std::string> make_diff_overview(DiffCounts* totals = nullptr) const {
    Json landblocks = Json::array();
    auto counts = diff_bake_dirs(*bake, *compare, [&](const LandblockDiff& d) {
      if (!d.differs()) return;
      DiffCounts kinds;
      kinds.add(d);
      Json line{{"landblock", hex16_json(d.landblock)},
                {"file", d.in_a == d.in_b ? "both"
                         : d.in_a         ? "only_a"
                                          : "only_b"}};
      for (std::size_t k = 0; k < kDiffKindNames.size(); ++k)
        line[std::string(kDiffKindNames[k])] = count_of(kinds, static_cast<DiffKind>(k));
      landblocks.push_back(std::move(line));
    });
    if (!counts) return std::unexpected(std::move(counts).error().context("diff the two bakes"));
    if (totals) *totals = *counts;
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

inline std::vector<PlacedShape> shapes_of(baker::Baker& baker,
                                          std::span<const Placement> placements) {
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

// The heading as the export's text formats print it, for the page's GeoJSON of a view.
inline Json heading6(const Placement& p) {
  std::string text;
  exports::append_fixed6(text, exports::heading_degrees(p));
  return text.empty() ? Json() : Json(text);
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
              {"heading6", heading6(p)},
              {"vertex", Json::array({p.source_cell_x, p.source_cell_y})},
              {"object_index", p.source_obj_idx},
              {"colour", css_colour(palette::object(p.obj_id))},
              {"wx", std::isfinite(wx) ? Json(wx) : Json()},
              {"wy", std::isfinite(wy) ? Json(wy) : Json()}};
}

}  // namespace internal

}  // namespace stavemoor::serve
