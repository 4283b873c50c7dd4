/*
 * Builds the CLI11 parser for the command, fills a Cli from the arguments and yields either that
 * Cli or an exit status. Options are bound to the fields of a local Cli, whose initial values are
 * the defaults that help displays. The landblock, region and mode options are taken as plain text,
 * with no check of their content attached here. Exceptions are caught, printed and turned into the
 * usage status, so none of those raised while parsing reaches the caller. The identity strings for
 * the command and its placement library are put together here too.
 */
#include "cli.h"

#include <fmt/format.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "common/cli_support.h"
#include "stavemoor/common/version.h"
#include "stavemoor/scenery_bake/bake_landblock.h"

namespace stavemoor::tools {
namespace {

constexpr std::string_view kCommandName = "scenery-bake";
constexpr std::string_view kDescription =
    "Bakes the game's procedural scenery into explicit per-landblock JSONL placement lists";

constexpr const char* kDatDirHelp =
    "Directory containing the three retail base DATs: `client_portal.dat`, "
    "`client_cell_1.dat`, `client_local_English.dat`. MUST be retail-clean — the pre-flight "
    "rejects sibling `custom_textures/` / `iter-*/` / `*.wbproj` and any modder-allocated "
    "record IDs";
// The 13 x 13 in the example follows from inclusive ends: 0xAF - 0xA3 + 1 = 13 columns and 0xBA -
// 0xAE + 1 = 13 rows.
constexpr const char* kLandblocksHelp =
    "Landblocks to bake. A landblock id is hexadecimal 0xXXYY: its x index in the high byte, "
    "its y index in the low byte. One of:\n"
    "- a single id: `0xA9B4`\n"
    "- a rectangle `lo..hi`: every x from lo's to hi's and every y from lo's to hi's, both "
    "inclusive, one x at a time (`0xA3AE..0xAFBA` is 13 x 13 landblocks)\n"
    "- `@<path>`: a file with one id per line; blank lines and lines starting with `#` are "
    "skipped";
constexpr const char* kRegionDidHelp =
    "Region record ID. Defaults to `0x13000000`, the game client's main world region; the "
    "default is kept as text so that it is shown, and parsed again, in hexadecimal";
constexpr const char* kOutHelp =
    "Output directory. Created if missing. Will contain one `<lbHex>.scenery.jsonl` per "
    "landblock plus a `bake-source.sha256` sidecar";
constexpr const char* kThrottleHelp =
    "Per-LB sleep in milliseconds. Default 0 (no throttling). Useful for sharing CPU on long "
    "bakes";
constexpr const char* kVerboseHelp =
    "Emit progress logs (INFO level) to stderr. Without this flag only WARN + ERROR surface";
constexpr const char* kFooter =
    "Exit status: 0 when the run completed (landblocks without terrain are skipped with a "
    "warning), 1 when an error ended it, 2 on a usage error.\n"
    "Environment: SCENERY_BAKE_LOG (log filter, e.g. scenery_bake=debug), "
    "SCENERY_BAKE_LOG_STYLE (always, never or auto), NO_COLOR, SCENERY_BAKE_BACKTRACE. "
    "See scenery-bake(1).";
constexpr const char* kModeHelp =
    "Bake mode. `ace-compat` (the default) replays the reference game server's scenery loader "
    "bit for bit (triangle-plane Z, no slope check), for exact client/server agreement with a "
    "server derived from it; `strict` is the renderer-friendly variant (bilinear Z, slope "
    "rejection on). The mode is recorded in `bake-source.sha256` so downstream consumers can "
    "refuse a mode they don't expect";

// Defaults are written into the help text because CLI11's stock formatter prints an option_text in
// place of its own type and default notes.
std::string with_default(std::string_view help, std::string_view value) {
  return fmt::format("{} [default: {}]", help, value);
}

// `cli` must stay alive until parsing ends, since the options hold references to its fields. It
// must also still hold its defaults on entry, because the region and mode help texts are formatted
// from them here.
void add_options(CLI::App& app, Cli& cli) {
  app.add_option("--dat-dir", cli.dat_dir, kDatDirHelp)
      ->option_text("<PATH>")
      ->type_name("PATH")
      ->required();
  app.add_option("--landblocks", cli.landblocks, kLandblocksHelp)
      ->option_text("<LB_SPEC>")
      ->type_name("LB_SPEC")
      ->required();
  app.add_option("--region-did", cli.region_did, with_default(kRegionDidHelp, cli.region_did))
      ->option_text("<DID>")
      ->type_name("DID");
  app.add_option("--out", cli.out, kOutHelp)->option_text("<DIR>")->type_name("DIR")->required();
  // The full unsigned 64-bit range is accepted; the pause itself clamps values too large for a
  // signed duration. The "0" shown as default is a literal and has to be kept in step with the
  // initial value of Cli::throttle_ms.
  add_decimal_option(
      app, "--throttle-ms", std::numeric_limits<std::uint64_t>::max(),
      [&cli](std::uint64_t ms) { cli.throttle_ms = ms; }, with_default(kThrottleHelp, "0"))
      ->option_text("<THROTTLE_MS>")
      ->type_name("THROTTLE_MS");
  // A flag takes no value; its presence sets the field to true.
  app.add_flag("--verbose", cli.verbose, kVerboseHelp);
  app.add_option("--mode", cli.mode, with_default(kModeHelp, cli.mode))
      ->option_text("<MODE>")
      ->type_name("MODE");
  // These two come after the other options because the order of adding is the order in which help
  // lists them.
  app.set_help_flag("-h,--help", "Print help");
  app.set_version_flag("-V,--version", version_text(), "Print version");
}

}  // namespace

std::variant<Cli, ParserExit> parse_command_line(int argc, const char* const* argv,
                                                 std::ostream& out, std::ostream& err,
                                                 std::size_t columns) {
  // The try block covers building the parser as well as running it, so a mistake in an option
  // definition, which CLI11 reports by throwing, is also printed as an error.
  try {
    CLI::App app(fmt::format("{}\n{}\n", version_text(), kDescription), std::string(kCommandName));
    // Help and usage errors share one usage line naming the required options.
    const std::string usage =
        format_usage({std::string(kCommandName), "[OPTIONS]", "--dat-dir <PATH>",
                      "--landblocks <LB_SPEC>", "--out <DIR>"},
                     columns);
    app.formatter(std::make_shared<WrappingFormatter>(columns, usage));
    app.footer(kFooter);
    app.set_help_flag();  // re-added after the options, so help lists it last
    Cli cli;
    add_options(app, cli);
    // An empty optional means parsing succeeded and the run can go on. A status means the program
    // should exit with it, which includes requests for help or the version.
    if (const std::optional<int> status = parse_arguments(app, argc, argv, out, err, usage)) {
      return ParserExit{*status};
    }
    return cli;
  } catch (const std::exception& e) {
    err << "error: " << e.what() << "\n" << std::flush;
  } catch (...) {
    err << "error: the command line could not be parsed\n" << std::flush;
  }
  // Reached only from the two handlers above, since the try block returns on its normal paths.
  return ParserExit{kUsageExit};
}

std::variant<Cli, ParserExit> parse_command_line(int argc, const char* const* argv) {
  // The width is measured on stdout because help is printed there; stderr may be a different
  // terminal or a file.
  return parse_command_line(argc, argv, std::cout, std::cerr, terminal_columns(STDOUT_FILENO));
}

std::string command_identity() { return fmt::format("scenery-bake-cli/{}", project_version()); }

std::string bake_tool_version() {
  // Joins the two identities with " + ", the library first. run_bake does not use this string; it
  // passes command_identity alone as the program.
  return fmt::format("{} + {}", scenery_bake::library_identity(), command_identity());
}

}  // namespace stavemoor::tools
