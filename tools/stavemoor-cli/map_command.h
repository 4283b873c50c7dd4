// `stavemoor map DAT_DIR`: many landblocks as one picture (pictures/map.h).
#pragma once

#include <string>

#include "common/shared_options.h"
#include "stavemoor/pictures/map.h"

namespace CLI {
class App;
}

namespace stavemoor::tools {

struct MapArgs {
  scenery_bake::BakeMode mode = scenery_bake::BakeMode::kAceCompat;
  std::string dat_dir, out, landblocks, region = default_region_text(), bake;
  int px = 8;
  bool allow_other_archives = false;
  // Given on the command line; else the map fits what is there, takes the
  // bake's mode and more pixels for a few landblocks.
  bool mode_given = false, px_given = false, landblocks_given = false;
};

void add_map_options(CLI::App& sub, MapArgs& args);
int run_map(const MapArgs& args);

}  // namespace stavemoor::tools
