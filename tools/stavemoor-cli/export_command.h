// `stavemoor export [DAT_DIR]`: a bake as GeoPackage, CSV or GeoJSON
// (stavemoor/export/), for GIS programs, SQL and spreadsheets, or its
// landblocks standing in 3D as binary glTF for Blender and game engines.
#pragma once

#include <string>

#include "common/shared_options.h"

namespace CLI {
class App;
}

namespace stavemoor::tools {

struct ExportArgs {
  scenery_bake::BakeMode mode = scenery_bake::BakeMode::kAceCompat;
  std::string dat_dir, format, out, landblocks, region = default_region_text(), bake;
  bool mode_given = false, landblocks_given = false, force = false, no_map = false,
       allow_other_archives = false, instancing = false;
};

void add_export_options(CLI::App& sub, ExportArgs& args);
int run_export(const ExportArgs& args);

}  // namespace stavemoor::tools
