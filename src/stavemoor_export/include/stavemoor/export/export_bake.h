// Exports the placements of landblocks, from the engine or from a bake
// directory, through a writer of one format, one landblock at a time: memory
// holds one landblock's placements (and, for the map, its bounded pictures).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "stavemoor/baker/baker.h"
#include "stavemoor/common/error.h"
#include "stavemoor/export/export_writer.h"
#include "stavemoor/scenery_bake/bake_mode.h"
#include "stavemoor/scenery_bake/placement.h"

namespace stavemoor::exports {

// The placements of a landblock's file in a bake directory, or nothing when
// the directory has none. The caller decides how the directory is trusted.
using PlacementFileReader =
    std::function<Result<std::optional<std::vector<scenery_bake::Placement>>>(
        std::uint16_t landblock)>;

struct ExportSource {
  // The archives: the engine's placements (when no reader is given), the
  // terrain of the map layer and which landblocks have terrain.
  baker::Baker* baker = nullptr;
  scenery_bake::BakeMode mode = scenery_bake::BakeMode::kAceCompat;
  PlacementFileReader bake_files;  // placements from a bake directory instead
};

struct ExportCounts {
  std::uint64_t landblocks = 0;  // exported
  std::uint64_t skipped = 0;     // without terrain, or without a file in the bake
  std::uint64_t placements = 0;
  std::uint64_t map_tiles = 0;
};

// Called after each landblock (and each zoom level's tiles) with the steps done and the total.
using ExportProgress = std::function<void(std::size_t done, std::size_t total)>;

// The map's zoom levels for landblocks spanning `extent` landblocks on their
// longer side: the top one at most 4096 pixels across (and below the web
// map's object zoom), with three levels beneath it where they fit.
[[nodiscard]] ZoomRange map_zoom_range(int extent);

// Exports `landblocks` (ascending, no repeats) in that order. The map layer
// is drawn when the writer takes one and `with_map` is set and there are archives.
[[nodiscard]] Result<ExportCounts> export_bake(const ExportSource& source,
                                               const std::vector<std::uint16_t>& landblocks,
                                               ExportWriter& writer, bool with_map,
                                               const ExportProgress& progress = {});

}  // namespace stavemoor::exports
