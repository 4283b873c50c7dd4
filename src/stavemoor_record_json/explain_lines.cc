/*
 * Explains the placement of one landblock as JSON lines and tallies. The entry point loads the
 * landblock's inputs, writes a head line, runs the placement with an observer attached and closes
 * with a summary line. The observer counts each report before it applies a filter, so the tallies
 * don't depend on the options, and appends the lines that pass to the same result. It carries the
 * scene id from a vertex report over to the candidate reports after it, so a vertex has to be
 * reported before its candidates.
 */
#include "stavemoor/record_json/explain_lines.h"

#include <fmt/format.h>

#include <cstddef>
#include <string_view>

#include "stavemoor/common/text.h"

namespace stavemoor::record_json {
namespace {

using scenery_bake::CandidateReport;
using scenery_bake::kObjectFateCount;
using scenery_bake::kVertexFateCount;
using scenery_bake::ObjectFate;
using scenery_bake::VertexFate;
using scenery_bake::VertexReport;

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
  // The comparisons read VertexFate as a scale of progress, so its enumerators must stay in the
  // order of the engine's steps; a reordering would still compile but show fields at the wrong
  // fates.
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
  // True also for a candidate rejected at `step` itself: one that ends as kOutsideLandblock
  // already shows its x and y. Like the vertex fates, this relies on the declaration order of
  // ObjectFate.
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
  // The one `index` field is written under a different key for each of these three fates, so it
  // must not be read without looking at the fate.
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

// Position k of the array is the fate with value k. Fates with a zero count are written too, so
// the summary has the same keys for every landblock. Callers name Fate, since the array type can't
// tell it.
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
  // Keeps references to both arguments, so they must outlive the observer.
  ExplainObserver(const ExplainOptions& options, Explanation& out)
      : options_(options), out_(out), strict_(options.mode == scenery_bake::BakeMode::kStrict) {}

  void vertex(const VertexReport& r) override {
    ++out_.counts.vertices[static_cast<std::size_t>(r.fate)];
    // Stored before any filter or return, because candidate reports carry no scene id and their
    // lines take it from here.
    scene_id_ = r.scene_id;
    if (r.fate == VertexFate::kVisited) {
      out_.counts.objects_reached += r.object_count;
      return;
    }
    // A filter by object or by position asks for candidates, so either one suppresses the vertex
    // lines.
    if (at_vertex(r.x, r.y) && !options_.object && !options_.near &&
        (!options_.fate || *options_.fate == to_string(r.fate) ||
         *options_.fate == kExplainSkipped))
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
    // An unset filter equals no name, so this passes only a fate asked for by name, and it must
    // come before the frequency test to let that name through without `all`.
    if (options_.fate == to_string(fate)) return true;
    if (fate == ObjectFate::kFrequency && !options_.all) return false;
    // With the filter "rejected" and `all` off, a kSlope candidate passes here, a kPlaced one
    // doesn't, and a kFrequency one was already turned away above.
    return !options_.fate || (*options_.fate == kExplainRejected && fate != ObjectFate::kPlaced);
  }
  bool at_vertex(std::uint32_t x, std::uint32_t y) const {
    return !options_.vertex || *options_.vertex == std::pair(x, y);
  }
  bool near(const CandidateReport& c) const {
    if (c.fate < ObjectFate::kOutsideLandblock) return false;  // no position yet
    const double dx = double{c.x} - options_.near->first, dy = double{c.y} - options_.near->second;
    // Compares squares, with the edge included: for radius 2, offsets of 1 and 1.5 give 3.25 <= 4
    // and pass, while 2 and 1 give 5 and don't.
    return dx * dx + dy * dy <= double{options_.radius} * options_.radius;
  }

  const ExplainOptions& options_;
  Explanation& out_;
  bool strict_;
  std::uint32_t scene_id_ = 0;
};

}  // namespace

Result<std::optional<Explanation>> explain_landblock(baker::Baker& baker,
                                                     const ExplainOptions& options) {
  STAVEMOOR_ASSIGN_OR_RETURN(std::optional<baker::LandblockInputs> inputs,
                             baker.load_landblock(options.landblock));
  // No terrain record is a success with an empty value, distinct from a load error.
  if (!inputs) return std::nullopt;
  Explanation out;
  Json head{{"kind", "landblock"},
            {"landblock", hex16_json(options.landblock)},
            {"mode", to_string(options.mode)},
            {"region", hex32_json(baker.region_id())},
            {"footprints", Json::array()}};
  for (const scenery_bake::Rect& r : inputs->footprints) head["footprints"].push_back(rect_json(r));
  // A buildings error is noted in the head line and doesn't stop the explanation.
  if (inputs->buildings_error) head["buildings_error"] = inputs->buildings_error->to_string();
  out.lines.push_back(std::move(head));

  // The observer appends to `out` while the engine runs, so the head line has to be in place
  // before this and the summary, which reads the finished counts, after it. If the placement
  // fails, the lines gathered so far are dropped with `out`.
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
  // Stops one short of the end to leave out the last fate, which must therefore remain kVisited:
  // four fates counted 3, 0, 2 and 76 would give 5 skipped.
  for (std::size_t k = 0; k + 1 < kVertexFateCount; ++k) skipped += counts.vertices[k];
  std::string text = fmt::format("0x{:04X} ({}): {} skipped, {} reached", options.landblock,
                                 to_string(options.mode), counted(skipped, "vertex", "vertices"),
                                 counted(counts.objects_reached, "object", "objects"));
  for (std::size_t k = 0; k < kObjectFateCount; ++k) {
    // Unlike the JSON summary, the text leaves out fates that no candidate met.
    if (counts.candidates[k] == 0) continue;
    text += fmt::format(", {} {}", counts.candidates[k], to_string(static_cast<ObjectFate>(k)));
  }
  return text + "\n";
}

}  // namespace stavemoor::record_json
