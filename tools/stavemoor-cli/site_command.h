// `stavemoor site DAT_DIR --out DIR`: the map of `stavemoor serve` as a
// directory of files (the page, its tiles and the JSON it reads) that any
// static web host serves.
#pragma once

#include <string>

#include "common/shared_options.h"

namespace CLI {
class App;
}

namespace stavemoor::tools {

struct SiteArgs {
  scenery_bake::BakeMode mode = scenery_bake::BakeMode::kAceCompat;
  std::string dat_dir, out, bake, compare, landblocks, region = default_region_text();
  int max_zoom = 8;
  unsigned jobs = 0;  // 0: the cores, at most 8
  bool mode_given = false, allow_other_archives = false, landblocks_given = false;
};

void add_site_options(CLI::App& sub, SiteArgs& args);
int run_site(const SiteArgs& args);

}  // namespace stavemoor::tools
