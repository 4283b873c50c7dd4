// `stavemoor diff OUT_A OUT_B`: two bake directories compared (bake_dir/bake_diff.h).
#pragma once

#include <string>

#include "common/shared_options.h"

namespace CLI {
class App;
}

namespace stavemoor::tools {

struct DiffArgs {
  std::string dir_a, dir_b, out, dat_dir, region = default_region_text(), kinds;
};

void add_diff_options(CLI::App& sub, DiffArgs& args);
int run_diff(const DiffArgs& args);

}  // namespace stavemoor::tools
