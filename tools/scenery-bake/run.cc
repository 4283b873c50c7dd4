#include "scenery-bake/run.h"

namespace stavemoor::tools {

int run_main(int, char**) { return 0; }

}  // namespace stavemoor::tools
