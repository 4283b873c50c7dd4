// The body of the scenery-bake command: parse, pre-flight, bake, report.
#pragma once

namespace stavemoor::tools {

// Runs the whole command and returns the process exit status (0, 1 or 2).
int run_main(int argc, char** argv);

}  // namespace stavemoor::tools
