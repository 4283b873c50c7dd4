// `stavemoor preview DAT_DIR LB`: one landblock drawn (pictures/preview.h).
#pragma once

#include <string>

#include "common/shared_options.h"

namespace CLI {
class App;
}

namespace stavemoor::tools {

struct PreviewArgs {
  scenery_bake::BakeMode mode = scenery_bake::BakeMode::kAceCompat;
  std::string dat_dir, landblock, out, region = default_region_text(), bake;
  bool explain = false;
  bool mode_given = false;  // --mode on the command line: it must agree with a bake's manifest
  bool allow_other_archives = false;
};

void add_preview_options(CLI::App& sub, PreviewArgs& args);
int run_preview(const PreviewArgs& args);

}  // namespace stavemoor::tools
