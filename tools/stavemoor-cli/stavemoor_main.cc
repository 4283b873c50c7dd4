#include "stavemoor-cli/stavemoor_main.h"

#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>

#include "scenery-bake/cli_support.h"
#include "scenery-bake/error_report.h"
#include "stavemoor-cli/subcommand.h"

namespace stavemoor::tools {
int stavemoor_main(int argc, const char* const* argv) {
  CLI::App app("Checks, shows, explains and draws scenery bakes", "stavemoor");
  app.set_version_flag("--version", std::string("stavemoor ") + STAVEMOOR_VERSION);
  app.require_subcommand(1);
  app.fallthrough(false);
  SubcommandAction action;
  add_subcommands(app, action);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e);
    // Help and version are successes; every other parser complaint is a usage error.
    return status == 0 ? 0 : kUsageExit;
  }
  try {
    return action ? action() : kUsageExit;
  } catch (const std::exception& e) {
    // Nothing below should throw; if it does (out of memory), report it like any failure.
    print_error_report(Error(e.what()));
  }
  return 1;
}

}  // namespace stavemoor::tools
