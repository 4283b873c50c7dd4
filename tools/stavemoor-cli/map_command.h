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
  std::string dat_dir, out, landblocks{pictures::kWholeWorld}, mode{kDefaultModeText},
      region = default_region_text(), bake;
  int px = 8;
};

void add_map_options(CLI::App& sub, MapArgs& args);
int run_map(const MapArgs& args);

}  // namespace stavemoor::tools
