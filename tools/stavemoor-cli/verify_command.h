// `stavemoor verify OUT_DIR`: checks a bake directory (bake_dir/verify.h).
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <thread>

namespace CLI {
class App;
}

namespace stavemoor::tools {

struct VerifyArgs {
  std::string out_dir;
  std::optional<std::string> dat_dir;
  bool replay = false;
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
};

void add_verify_options(CLI::App& sub, VerifyArgs& args);
int run_verify(const VerifyArgs& args);

}  // namespace stavemoor::tools
