#include "scenery-bake/cli.h"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "scenery-bake/hex_parse.h"

namespace stavemoor::tools {
namespace {

constexpr std::string_view kCommandName = "scenery-bake";
constexpr std::string_view kDescription =
    "Bakes the game's procedural scenery into explicit per-landblock JSONL placement lists";
constexpr std::string_view kUsage =
    "Usage: scenery-bake [OPTIONS] --dat-dir <PATH> --landblocks <LB_SPEC> --out <DIR>";

constexpr const char* kDatDirHelp =
    "Directory containing the three retail base DATs: `client_portal.dat`, "
    "`client_cell_1.dat`, `client_local_English.dat`. MUST be retail-clean — the pre-flight "
    "rejects sibling `custom_textures/` / `iter-*/` / `*.wbproj` and any modder-allocated "
    "record IDs";
constexpr const char* kLandblocksHelp =
    "Landblock spec. One of: - hex LB id: `0xA9B4` - inclusive range: `0xA3AE..0xAFBA` "
    "(row-major over 256-cell grid) - file list: `@<path>` reads one hex id per line";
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
constexpr const char* kModeHelp =
    "Bake mode. `ace-compat` (the default) replays the reference game server's scenery loader "
    "bit for bit (triangle-plane Z, no slope check), for exact client/server agreement with a "
    "server derived from it; `strict` is the renderer-friendly variant (bilinear Z, slope "
    "rejection on). The mode is recorded in `bake-source.sha256` so downstream consumers can "
    "refuse a mode they don't expect";

// Help and usage errors share one usage line naming the required options.
class UsageFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App*, std::string) const override {
    return fmt::format("{}\n", kUsage);
  }
};

// --throttle-ms is a plain decimal u64: no sign other than "+", no hex or
// octal prefix, no white space (the parser's own integer reading allows those).
std::string check_decimal_u64(std::string& text) {
  auto value = parse_unsigned(text, 10, std::numeric_limits<std::uint64_t>::max());
  return value ? std::string() : fmt::format("invalid value '{}': {}", text, value.error());
}

std::string with_default(std::string_view help, std::string_view value) {
  return fmt::format("{} [default: {}]", help, value);
}

void add_options(CLI::App& app, Cli& cli, std::string& throttle_text) {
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
  app.add_option("--throttle-ms", throttle_text, with_default(kThrottleHelp, throttle_text))
      ->option_text("<THROTTLE_MS>")
      ->type_name("THROTTLE_MS")
      ->check(CLI::Validator(check_decimal_u64, "", "decimal u64"));
  app.add_flag("--verbose", cli.verbose, kVerboseHelp);
  app.add_option("--mode", cli.mode, with_default(kModeHelp, cli.mode))
      ->option_text("<MODE>")
      ->type_name("MODE");
  app.set_help_flag("-h,--help", "Print help");
  app.set_version_flag("-V,--version", fmt::format("{} {}", kPackageName, kPackageVersion),
                       "Print version");
}

// "--name=value" as the two arguments "--name" "value". The parser reads an
// empty "--name=" as "--name" and would take the next argument as its value
// ("--out= --verbose" would set --out to "--verbose"); split, it stays empty.
std::vector<std::string> split_inline_values(int argc, const char* const* argv) {
  std::vector<std::string> args;
  bool options_ended = false;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const std::size_t eq = arg.find('=');
    if (i > 0 && !options_ended && arg.starts_with("--") && eq != std::string_view::npos &&
        eq > 2) {
      args.emplace_back(arg.substr(0, eq));
      args.emplace_back(arg.substr(eq + 1));
    } else {
      args.emplace_back(arg);
    }
    if (i > 0 && arg == "--") options_ended = true;
  }
  return args;
}

}  // namespace

std::variant<Cli, ParserExit> parse_command_line(int argc, const char* const* argv,
                                                 std::ostream& out, std::ostream& err) {
  try {
    CLI::App app(fmt::format("{} {}\n{}\n", kPackageName, kPackageVersion, kDescription),
                 std::string(kCommandName));
    app.formatter(std::make_shared<UsageFormatter>());
    app.set_help_flag();  // re-added after the options, so help lists it last
    Cli cli;
    std::string throttle_text = "0";
    add_options(app, cli, throttle_text);
    try {
      const std::vector<std::string> args = split_inline_values(argc, argv);
      std::vector<const char*> arg_pointers;
      for (const std::string& arg : args) arg_pointers.push_back(arg.c_str());
      app.parse(static_cast<int>(arg_pointers.size()), arg_pointers.data());
    } catch (const CLI::CallForHelp&) {
      out << app.help() << std::flush;
      return ParserExit{0};
    } catch (const CLI::CallForAllHelp&) {
      out << app.help("", CLI::AppFormatMode::All) << std::flush;
      return ParserExit{0};
    } catch (const CLI::CallForVersion& e) {
      out << e.what() << "\n" << std::flush;
      return ParserExit{0};
    } catch (const CLI::ParseError& e) {
      err << "error: " << e.what() << "\n\n"
          << kUsage << "\n\nFor more information, try '--help'.\n"
          << std::flush;
      return ParserExit{2};
    }
    // The validator has accepted the text, or it is still the default "0".
    cli.throttle_ms =
        parse_unsigned(throttle_text, 10, std::numeric_limits<std::uint64_t>::max()).value_or(0);
    return cli;
  } catch (const std::exception& e) {
    err << "error: " << e.what() << "\n" << std::flush;
  } catch (...) {
    err << "error: the command line could not be parsed\n" << std::flush;
  }
  return ParserExit{2};
}

std::variant<Cli, ParserExit> parse_command_line(int argc, const char* const* argv) {
  return parse_command_line(argc, argv, std::cout, std::cerr);
}

}  // namespace stavemoor::tools
