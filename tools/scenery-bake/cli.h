// The parsed command line of scenery-bake.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <variant>

#include "stavemoor/baker/archive_files.h"
#include "stavemoor/common/error.h"

namespace stavemoor::tools {

// The command's identity, recorded in the bake manifest: "scenery-bake-cli/0.1.0".
[[nodiscard]] std::string command_identity();

// What the manifest records as the tool: the placement library's identity
// and the command's.
[[nodiscard]] std::string bake_tool_version();

struct Cli {
  std::string dat_dir;
  std::string landblocks;
  // Text, so that help shows the default in hex.
  std::string region_did = fmt::format("0x{:08X}", baker::kDefaultRegionId);
  std::string out;
  std::uint64_t throttle_ms = 0;
  bool verbose = false;
  std::string mode = "ace-compat";
};

// What the option parser decided: run with these options, or exit now with
// this status after its help, version or usage text was printed.
struct ParserExit {
  int status;
};
[[nodiscard]] std::variant<Cli, ParserExit> parse_command_line(int argc, const char* const* argv);
// The same, with help and version going to `out` and usage errors to `err`,
// help wrapped to `columns` (the first form takes the width of stdout).
[[nodiscard]] std::variant<Cli, ParserExit> parse_command_line(int argc, const char* const* argv,
                                                               std::ostream& out, std::ostream& err,
                                                               std::size_t columns);

}  // namespace stavemoor::tools
