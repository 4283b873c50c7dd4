/*
 * Turns the command line into an exit status. The parser yields either a status to return at once
 * or a Cli, which is checked and converted to RunOptions before the bake starts. Failures of both
 * the preparation and the bake are reported in run_parsed and give status 1.
 */
#include "run.h"

#include <fmt/format.h>

#include <exception>
#include <variant>

#include "bake_run.h"
#include "cli.h"
#include "common/error_report.h"
#include "common/hex_parse.h"
#include "common/landblock_spec.h"
#include "logging.h"
#include "stavemoor/common/text.h"

namespace stavemoor::tools {
namespace {

// Everything that can be rejected without touching the archives, in the
// order the checks are observable (the first failure ends the run).
Result<RunOptions> prepare_run(Cli cli) {
  STAVEMOOR_ASSIGN_OR_RETURN(const std::uint32_t region_id, parse_hex_u32(cli.region_did));
  STAVEMOOR_ASSIGN_OR_RETURN(LandblockList landblocks, expand_landblock_spec(cli.landblocks));
  auto mode = scenery_bake::parse_bake_mode(cli.mode);
  if (!mode) return std::unexpected(Error(fmt::format("--mode parse error: {}", mode.error())));

  log(LogLevel::kInfo,
      "scenery-bake: --dat-dir={} --landblocks={} ({} LBs) --region-did=0x{:08X} --mode={} "
      "--out={}",
      lossy_utf8(cli.dat_dir), lossy_utf8(cli.landblocks), landblocks.size(), region_id,
      scenery_bake::to_string(*mode), lossy_utf8(cli.out));
  // The Cli is moved only here because the log line above still reads its fields.
  return RunOptions{std::move(cli), region_id, std::move(landblocks), *mode};
}

int run_parsed(Cli cli) {
  // Logging has to be set up first, since prepare_run already writes an INFO line with the
  // resolved options.
  setup_logging(cli.verbose);
  Result<RunOptions> options = prepare_run(std::move(cli));
  if (!options) {
    print_error_report(options.error());
    return 1;
  }
  if (Result<void> baked = run_bake(*options); !baked) {
    print_error_report(baked.error());
    return 1;
  }
  return 0;
}

}  // namespace

int run_main(int argc, char** argv) {
  auto parsed = parse_command_line(argc, argv);
  if (const auto* exit = std::get_if<ParserExit>(&parsed)) return exit->status;
  return run_parsed(std::move(std::get<Cli>(parsed)));
}

}  // namespace stavemoor::tools
