// `stavemoor explain`: its options and their reading; the lines themselves
// come from record_json (explain_lines.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/shared_options.h"
#include "stavemoor/record_json/explain_lines.h"
#include "stavemoor/record_json/json_values.h"

namespace stavemoor::tools {

using record_json::Json;

using scenery_bake::kObjectFateCount;
using scenery_bake::kVertexFateCount;

using record_json::explain_landblock;
using record_json::explain_summary_text;
using record_json::ExplainCounts;
using record_json::ExplainOptions;
using record_json::Explanation;

// Values as the command line gives them. Landblock, region, vertex, point and radius stay text
// until run_explain parses them, and an empty vertex, near or fate means no such filter.
struct ExplainArgs {
  scenery_bake::BakeMode mode = scenery_bake::BakeMode::kAceCompat;
  std::string dat_dir, landblock, region = default_region_text();
  std::string vertex, near, fate, radius = "2";
  // Optional because 0 is an index one can ask for, so no number could mean "not given".
  std::optional<std::uint32_t> object;
  bool all = false;
};

void add_explain_options(CLI::App& sub, ExplainArgs& args);
int run_explain(const ExplainArgs& args);

}  // namespace stavemoor::tools
