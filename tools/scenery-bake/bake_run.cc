#include "scenery-bake/bake_run.h"

namespace stavemoor::tools {

Result<void> run_bake(const RunOptions&) { return {}; }

}  // namespace stavemoor::tools
