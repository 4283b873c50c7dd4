// The parsed command line of scenery-worldgen.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <variant>

#include "stavemoor/worldgen/world_options.h"

namespace stavemoor::worldgen {

struct WorldCommand {
  WorldOptions options;
  std::string out;
  bool quiet = false;
};

// Exit now with this status: help was printed (0), or a usage error (2).
struct CommandExit {
  int status;
};

// Help goes to `out` wrapped to `columns`; usage errors go to `err`, those of
// the option parser in its own form and rejected values as an error report.
[[nodiscard]] std::variant<WorldCommand, CommandExit> parse_worldgen_command_line(
    int argc, const char* const* argv, std::ostream& out, std::ostream& err, std::size_t columns);

}  // namespace stavemoor::worldgen
