#include "stavemoor-cli/stavemoor_main.h"

#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>

#include "scenery-bake/error_report.h"
#include "stavemoor-cli/subcommand.h"

namespace stavemoor::tools {
namespace {

constexpr int kUsageError = 2;

}  // namespace

int stavemoor_main(int argc, const char* const* argv) {
  CLI::App app("Checks, shows, explains and draws scenery bakes", "stavemoor");
  app.set_version_flag("--version", "stavemoor 0.1.0");
  app.require_subcommand(1);
  app.fallthrough(false);
  SubcommandAction action;
  add_subcommands(app, action);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e);
    // Help and version are successes; every other parser complaint is a usage error.
    return status == 0 ? 0 : kUsageError;
  }
  try {
    return action ? action() : kUsageError;
  } catch (const std::exception& e) {
    // Nothing below should throw; if it does (out of memory), report it like any failure.
    print_error_report(Error(e.what()));
  }
  return 1;
}

}  // namespace stavemoor::tools
