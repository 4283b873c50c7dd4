// scenery-worldgen: writes a complete synthetic set of the three client
// archives, deterministic from a seed, for demos, tests and benchmarks.
#include <fmt/format.h>
#include <unistd.h>

#include <exception>
#include <iostream>
#include <variant>

#include "command_line.h"
#include "common/cli_support.h"
#include "common/error_report.h"
#include "common/guarded_main.h"
#include "progress.h"
#include "stavemoor/common/text.h"
#include "stavemoor/worldgen/generate_world.h"

namespace {

using stavemoor::worldgen::CommandExit;
using stavemoor::worldgen::kMiB;
using stavemoor::worldgen::WorldCommand;

int run(int argc, char** argv) {
  auto parsed = stavemoor::worldgen::parse_worldgen_command_line(
      argc, argv, std::cout, std::cerr, stavemoor::tools::terminal_columns(STDOUT_FILENO));
  // The parser's own status ends the program here. This has to come before the std::get below,
  // which throws std::bad_variant_access when parsed holds a CommandExit.
  if (const auto* exit = std::get_if<CommandExit>(&parsed)) return exit->status;
  const WorldCommand& command = std::get<WorldCommand>(parsed);
  // Both references point into parsed, so it must stay alive and unchanged until the last print
  // below.
  const stavemoor::worldgen::WorldOptions& options = command.options;

  using stavemoor::worldgen::Progress;
  // A quiet command skips the terminal check and silences only the progress; the summary further
  // down is printed either way.
  Progress progress(command.quiet ? Progress::Style::kQuiet : Progress::detect());
  // The callback captures progress by reference, as its state has to carry over from one step to
  // the next.
  auto report = stavemoor::worldgen::generate_world(
      options, command.out,
      [&progress](const stavemoor::worldgen::GenerateStep& step) { progress(step); });
  if (!report) {
    stavemoor::tools::print_error_report(report.error());
    return 1;
  }
  using stavemoor::counted;
  for (const auto* a : {&report->portal, &report->cell, &report->local})
    fmt::print(stderr, "scenery-worldgen: {} {:.1f} MiB, {} ({} compressed)\n", a->path.string(),
               static_cast<double>(a->bytes) / kMiB, counted(a->records, "record", "records"),
               a->compressed);
  // The range puts x before y, each padded to two uppercase hex digits: x_lo 10 and y_lo 5 give
  // 0x0A05, where unpadded digits would run together as 0xA5.
  fmt::print(stderr,
             "scenery-worldgen: {} ({} with buildings or objects, {}, {}, {}); bake them with "
             "--landblocks 0x{:02X}{:02X}..0x{:02X}{:02X}\n",
             counted(report->landblocks, "landblock", "landblocks"), report->landblock_infos,
             counted(report->towns, "town", "towns"),
             counted(report->buildings, "building", "buildings"),
             counted(report->interior_cells, "interior cell", "interior cells"), options.x_lo,
             options.y_lo, options.x_hi, options.y_hi);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return stavemoor::tools::guarded_main([&] { return run(argc, argv); });
}
