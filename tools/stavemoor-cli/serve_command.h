// `stavemoor serve DAT_DIR`: a local web server with one map of the world,
// from the whole world down to single objects, and why each candidate was
// placed or not (serve_world.h draws, serve_http.h serves).
#pragma once

#include <string>

#include "common/shared_options.h"

namespace CLI {
class App;
}

namespace stavemoor::tools {

struct ServeArgs {
  scenery_bake::BakeMode mode = scenery_bake::BakeMode::kAceCompat;
  std::string dat_dir, bake, compare, listen = "127.0.0.1:0", region = default_region_text();
  unsigned renderers = 0;  // 0: the cores, at most 8
  unsigned cache_mib = 256;
  bool mode_given = false, allow_other_archives = false;
};

void add_serve_options(CLI::App& sub, ServeArgs& args);
int run_serve(const ServeArgs& args);

}  // namespace stavemoor::tools
