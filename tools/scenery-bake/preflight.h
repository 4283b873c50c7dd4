// The DAT directory pre-flight, which the bake-directory library runs for
// the command; its names here, as the command's own.
#pragma once

#include <string>

#include "stavemoor/bake_dir/preflight.h"

namespace stavemoor::tools {

using bake_dir::DatDirCheck;
using bake_dir::is_modder_allocated;
using bake_dir::smallest_modder_id;

[[nodiscard]] inline Result<DatDirCheck> run_preflight(const std::string& dat_dir) {
  return bake_dir::run_preflight(dat_dir);
}

}  // namespace stavemoor::tools
