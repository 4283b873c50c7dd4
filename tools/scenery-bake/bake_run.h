// Everything after the run line: the bake-directory library's bake_world
// (output directory, pre-flight, Region, the landblock loop, manifest), its
// events as the command's log lines, and the summary.
#pragma once

#include <cstdint>
#include <vector>

#include "cli.h"
#include "stavemoor/baker/archive_files.h"
#include "stavemoor/common/error.h"
#include "stavemoor/scenery_bake/bake_mode.h"

namespace stavemoor::tools {

struct RunOptions {
  Cli cli;
  std::uint32_t region_id = baker::kDefaultRegionId;
  std::vector<std::uint16_t> landblocks;  // in bake order, duplicates kept
  scenery_bake::BakeMode mode = scenery_bake::BakeMode::kAceCompat;
};

// Runs the bake; the summary line is printed on success. Any error ends the run.
[[nodiscard]] Result<void> run_bake(const RunOptions& options);

}  // namespace stavemoor::tools
