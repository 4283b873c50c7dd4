// The companion command `stavemoor`: subcommands that check, show, explain
// and draw bakes, each a small file over the library.
#pragma once

namespace stavemoor::tools {

// Parses the command line, runs the chosen subcommand and returns the exit status.
int stavemoor_main(int argc, const char* const* argv);

}  // namespace stavemoor::tools
