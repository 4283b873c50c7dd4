// The lines of `stavemoor explain`: the fate of every candidate of one
// landblock, as the placement engine itself reports it
// (placement_observer.h), as JSON. The command, its server and the Python
// module all print these.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "stavemoor/baker/baker.h"
#include "stavemoor/common/error.h"
#include "stavemoor/common/export.h"
#include "stavemoor/record_json/json_values.h"
#include "stavemoor/scenery_bake/bake_mode.h"
#include "stavemoor/scenery_bake/placement.h"
#include "stavemoor/scenery_bake/placement_observer.h"

namespace stavemoor::record_json {

// Fate names for groups: every skipped vertex, every rejected candidate.
inline constexpr std::string_view kExplainSkipped = "skipped";
inline constexpr std::string_view kExplainRejected = "rejected";

struct ExplainOptions {
  std::uint16_t landblock = 0;
  scenery_bake::BakeMode mode = scenery_bake::BakeMode::kAceCompat;
  // Filters of the listed lines; the summary always counts the whole landblock.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> vertex{};
  std::optional<std::uint32_t> object{};
  // A vertex or object fate name, or "skipped" (every vertex line) or
  // "rejected" (every candidate but the placed ones).
  std::optional<std::string> fate{};
  // Candidates whose position lies within `radius` of this point.
  std::optional<std::pair<float, float>> near{};
  float radius = 2;
  bool all = false;  // also list frequency rejections
};

struct ExplainCounts {
  std::array<std::uint64_t, scenery_bake::kVertexFateCount> vertices{};  // by VertexFate
  std::uint64_t objects_reached = 0;  // objects of the visited vertices' Scenes
  std::array<std::uint64_t, scenery_bake::kObjectFateCount> candidates{};  // by ObjectFate
};

struct Explanation {
  // A landblock line, the vertex and candidate lines that pass the filters
  // in engine order, and a summary line.
  std::vector<Json> lines;
  ExplainCounts counts;
  std::vector<scenery_bake::Placement> placements;  // what the bake writes
};

// The landblock explained by the engine; nothing when it has no terrain record.
[[nodiscard]] STAVEMOOR_EXPORT Result<std::optional<Explanation>> explain_landblock(
    baker::Baker& baker, const ExplainOptions& options);

// The stderr summary: counts by fate.
[[nodiscard]] STAVEMOOR_EXPORT std::string explain_summary_text(const ExplainOptions& options,
                                                                const ExplainCounts& counts);

}  // namespace stavemoor::record_json
