#include "explain.h"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "common/error_report.h"
#include "picture_args.h"
#include "stavemoor/baker/baker.h"
#include "common/cli_support.h"
#include "common/shared_options.h"

namespace stavemoor::tools {

using namespace record_json;
namespace {

using scenery_bake::CandidateReport;
using scenery_bake::ObjectFate;
using scenery_bake::VertexFate;
using scenery_bake::VertexReport;

// --fate names for groups: every skipped vertex, every rejected candidate.
constexpr std::string_view kSkipped = "skipped";
constexpr std::string_view kRejected = "rejected";

Json pair_json(std::uint32_t a, std::uint32_t b) { return Json::array({a, b}); }

Json rect_json(const scenery_bake::Rect& r) {
  return Json::array({f32_json(r.min_x), f32_json(r.min_y), f32_json(r.max_x), f32_json(r.max_y)});
}

// Each field appears once the step that computes it was reached.
Json vertex_line(const VertexReport& r) {
  Json line{{"kind", "vertex"},
            {"vertex", pair_json(r.x, r.y)},
            {"terrain", hex16_json(r.terrain)},
            {"terrain_type", r.terrain_type},
            {"slot", r.slot}};
  if (r.fate >= VertexFate::kSceneType) line["scene_type"] = r.scene_type;
  if (r.fate >= VertexFate::kSceneMissing) line["scene"] = hex32_json(r.scene_id);
  if (r.fate == VertexFate::kVisited) line["objects"] = r.object_count;
  line["fate"] = to_string(r.fate);
  return line;
}

Json candidate_line(const CandidateReport& c, std::uint32_t scene_id, bool strict) {
  Json line{{"kind", "candidate"},
            {"vertex", pair_json(c.vertex_x, c.vertex_y)},
            {"scene", hex32_json(scene_id)},
            {"object", c.object_index},
            {"obj_id", hex32_json(c.obj_id)},
            {"fate", to_string(c.fate)},
            {"frequency", f32_json(c.frequency)},
            {"freq_noise", c.freq_noise}};
  const auto reached = [&c](ObjectFate step) { return c.fate >= step; };
  if (reached(ObjectFate::kOutsideLandblock)) {
    line["x"] = f32_json(c.x);
    line["y"] = f32_json(c.y);
  }
  if (reached(ObjectFate::kRoad)) line["cell"] = Json::array({c.cell_x, c.cell_y});
  if (strict && reached(ObjectFate::kSlope)) {
    line["slope"] = f32_json(c.slope);
    line["min_slope"] = f32_json(c.min_slope);
    line["max_slope"] = f32_json(c.max_slope);
  }
  if (reached(ObjectFate::kNoMesh)) {
    line["angle"] = f32_json(c.angle);
    line["scale"] = f32_json(c.scale);
  }
  if (reached(ObjectFate::kFootprint)) line["rect"] = rect_json(c.rect);
  if (c.fate == ObjectFate::kFootprint) line["footprint"] = c.index;
  if (c.fate == ObjectFate::kOverlap) line["overlaps"] = c.index;
  if (c.fate == ObjectFate::kPlaced) {
    line["placement"] = c.index;
    line["z"] = f32_json(c.z);
    line["qw"] = f32_json(c.qw);
    line["qz"] = f32_json(c.qz);
  }
  return line;
}

template <typename Fate, std::size_t N>
Json fate_counts_json(const std::array<std::uint64_t, N>& counts) {
  Json out = Json::object();
  for (std::size_t k = 0; k < N; ++k) out[std::string(to_string(static_cast<Fate>(k)))] = counts[k];
  return out;
}

// Listens to the engine, counts every report and keeps the lines the
// options ask for.
class ExplainObserver : public scenery_bake::PlacementObserver {
 public:
  ExplainObserver(const ExplainOptions& options, Explanation& out)
      : options_(options), out_(out), strict_(options.mode == scenery_bake::BakeMode::kStrict) {}

  void vertex(const VertexReport& r) override {
    ++out_.counts.vertices[static_cast<std::size_t>(r.fate)];
    scene_id_ = r.scene_id;
    if (r.fate == VertexFate::kVisited) {
      out_.counts.objects_reached += r.object_count;
      return;
    }
    if (at_vertex(r.x, r.y) && !options_.object && !options_.near &&
        (!options_.fate || *options_.fate == to_string(r.fate) || *options_.fate == kSkipped))
      out_.lines.push_back(vertex_line(r));
  }

  void candidate(const CandidateReport& c) override {
    ++out_.counts.candidates[static_cast<std::size_t>(c.fate)];
    if (!at_vertex(c.vertex_x, c.vertex_y)) return;
    if (options_.object && *options_.object != c.object_index) return;
    if (!wanted(c.fate)) return;
    if (options_.near && !near(c)) return;
    out_.lines.push_back(candidate_line(c, scene_id_, strict_));
  }

 private:
  // The frequency rejections only on request: by --all or by their name.
  bool wanted(ObjectFate fate) const {
    if (options_.fate == to_string(fate)) return true;
    if (fate == ObjectFate::kFrequency && !options_.all) return false;
    return !options_.fate || (*options_.fate == kRejected && fate != ObjectFate::kPlaced);
  }
  bool at_vertex(std::uint32_t x, std::uint32_t y) const {
    return !options_.vertex || *options_.vertex == std::pair(x, y);
  }
  bool near(const CandidateReport& c) const {
    if (c.fate < ObjectFate::kOutsideLandblock) return false;  // no position yet
    const double dx = double{c.x} - options_.near->first, dy = double{c.y} - options_.near->second;
    return dx * dx + dy * dy <= double{options_.radius} * options_.radius;
  }

  const ExplainOptions& options_;
  Explanation& out_;
  bool strict_;
  std::uint32_t scene_id_ = 0;
};

// One finite number and nothing else: no white space, no "nan" or "inf", no
// value beyond a float's range.
std::optional<float> parse_finite(std::string_view text) {
  float value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() ||
      !std::isfinite(value))
    return std::nullopt;
  return value;
}

// "X,Y" of two finite numbers.
std::optional<std::pair<float, float>> parse_point(std::string_view text) {
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto x = parse_finite(text.substr(0, comma));
  const auto y = parse_finite(text.substr(comma + 1));
  if (!x || !y) return std::nullopt;
  return std::pair(*x, *y);
}

// "X,Y" of two grid indices, 0 to 8.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_vertex(std::string_view text) {
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto index = [](std::string_view digits) -> std::optional<std::uint32_t> {
    if (digits.size() != 1 || digits[0] < '0' || digits[0] > '8') return std::nullopt;
    return static_cast<std::uint32_t>(digits[0] - '0');
  };
  const auto x = index(text.substr(0, comma));
  const auto y = index(text.substr(comma + 1));
  if (!x || !y) return std::nullopt;
  return std::pair(*x, *y);
}

}  // namespace

Result<std::optional<Explanation>> explain_landblock(baker::Baker& baker,
                                                     const ExplainOptions& options) {
  STAVEMOOR_ASSIGN_OR_RETURN(std::optional<baker::LandblockInputs> inputs,
                             baker.load_landblock(options.landblock));
  if (!inputs) return std::nullopt;
  Explanation out;
  Json head{{"kind", "landblock"},
            {"landblock", hex16_json(options.landblock)},
            {"mode", to_string(options.mode)},
            {"region", hex32_json(baker.region_id())},
            {"footprints", Json::array()}};
  for (const scenery_bake::Rect& r : inputs->footprints) head["footprints"].push_back(rect_json(r));
  if (inputs->buildings_error) head["buildings_error"] = inputs->buildings_error->to_string();
  out.lines.push_back(std::move(head));

  ExplainObserver observer(options, out);
  STAVEMOOR_ASSIGN_OR_RETURN(out.placements, baker.place(*inputs, options.mode, &observer));
  out.lines.push_back({{"kind", "summary"},
                       {"landblock", hex16_json(options.landblock)},
                       {"mode", to_string(options.mode)},
                       {"vertices", fate_counts_json<VertexFate>(out.counts.vertices)},
                       {"objects_reached", out.counts.objects_reached},
                       {"candidates", fate_counts_json<ObjectFate>(out.counts.candidates)},
                       {"placements", out.placements.size()}});
  return out;
}

std::string explain_summary_text(const ExplainOptions& options, const ExplainCounts& counts) {
  std::uint64_t skipped = 0;
  for (std::size_t k = 0; k + 1 < kVertexFateCount; ++k) skipped += counts.vertices[k];
  std::string text = fmt::format("0x{:04X} ({}): {} vertices skipped, {} objects reached",
                                 options.landblock, to_string(options.mode), skipped,
                                 counts.objects_reached);
  for (std::size_t k = 0; k < kObjectFateCount; ++k) {
    if (counts.candidates[k] == 0) continue;
    text += fmt::format(", {} {}", counts.candidates[k], to_string(static_cast<ObjectFate>(k)));
  }
  return text + "\n";
}

void add_explain_options(CLI::App& sub, ExplainArgs& args) {
  add_dat_dir_argument(sub, args.dat_dir);
  add_landblock_argument(sub, args.landblock);
  add_mode_option(sub, args.mode);
  add_region_option(sub, args.region);
  sub.add_option("--vertex", args.vertex, "Only the vertex X,Y (grid column and row, 0 to 8)")
      ->type_name("X,Y");
  add_decimal_option(
      sub, "--object", UINT32_MAX, [&args](std::uint64_t n) { args.object = static_cast<std::uint32_t>(n); },
      "Only the object with this index in its Scene");
  std::vector<std::string> fates;
  for (std::size_t k = 0; k < kVertexFateCount; ++k)
    fates.emplace_back(to_string(static_cast<VertexFate>(k)));
  for (std::size_t k = 0; k < kObjectFateCount; ++k)
    fates.emplace_back(to_string(static_cast<ObjectFate>(k)));
  fates.emplace_back(kSkipped);
  fates.emplace_back(kRejected);
  sub.add_option("--fate", args.fate,
                 "Only lines with this fate, or every skipped vertex or rejected candidate; FATE "
                 "is one of " + choices_text(fates))
      ->type_name("FATE")
      ->check(one_of(fates));
  CLI::Option* near = sub.add_option(
      "--near", args.near, "Only candidates whose landblock-local position (metres) lies near X,Y");
  near->type_name("X,Y");
  sub.add_option("--radius", args.radius, "Distance in metres for --near")
      ->type_name("N")
      ->capture_default_str()
      ->needs(near);
  sub.add_flag("--all", args.all, "Also list the frequency rejections");
}

int run_explain(const ExplainArgs& args) {
  ExplainOptions options;
  const auto usage = [](std::string_view text) { return usage_error("explain", text); };
  const auto lb = parse_landblock_id(args.landblock);
  if (!lb) return usage("LB must be a 16-bit hex landblock id");
  options.landblock = *lb;
  options.mode = args.mode;
  const auto region = parse_region_option("explain", args.region);
  if (!region) return region.error();
  if (!args.vertex.empty()) {
    options.vertex = parse_vertex(args.vertex);
    if (!options.vertex) return usage("--vertex takes X,Y with both in 0..8");
  }
  if (!args.near.empty()) {
    options.near = parse_point(args.near);
    if (!options.near) return usage("--near takes X,Y, two finite numbers");
  }
  const auto radius = parse_finite(args.radius);
  if (!radius || *radius < 0) return usage("--radius takes a finite distance, 0 or more");
  if (!args.fate.empty()) options.fate = args.fate;
  options.object = args.object;
  options.radius = *radius;
  options.all = args.all;

  auto baker = baker::Baker::open(args.dat_dir, *region);
  if (!baker) return report_failure(baker.error());
  auto explained = explain_landblock(*baker, options);
  if (explained && !*explained)
    explained = std::unexpected(Error(fmt::format(
        "landblock 0x{:04X} has no terrain record in {}", options.landblock,
        baker::kCellArchive.short_name)));
  if (!explained)
    return report_failure(explained.error().context(
        fmt::format("explain landblock 0x{:04X}", options.landblock)));
  for (const Json& line : (*explained)->lines) std::cout << dump_json(line) << '\n';
  std::cout.flush();
  std::cerr << explain_summary_text(options, (*explained)->counts);
  return 0;
}

}  // namespace stavemoor::tools
