#include "stavemoor_main.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <string>

#include "common/cli_support.h"
#include "subcommand.h"
#include "stavemoor/common/version.h"

namespace stavemoor::tools {

int stavemoor_main(int argc, const char* const* argv) {
  CLI::App app("Checks, shows, explains and draws scenery bakes", "stavemoor");
  add_version_flag(app);
  app.require_subcommand(1);
  app.fallthrough(false);
  const std::size_t columns = terminal_columns(STDOUT_FILENO);
  const std::string usage = format_usage({"stavemoor", "[OPTIONS]", "SUBCOMMAND"}, columns);
  app.formatter(std::make_shared<WrappingFormatter>(columns, usage));
  SubcommandRun chosen;
  for (const Subcommand& subcommand : subcommands()) {
    CLI::App* sub = app.add_subcommand(std::string(subcommand.name), std::string(subcommand.help));
    // Every subcommand answers -V and wraps its help, whoever adds it to the table.
    sub->formatter(std::make_shared<WrappingFormatter>(columns, ""));
    add_version_flag(*sub);
    sub->callback([&chosen, run = subcommand.add(*sub)] { chosen = run; });
  }
  if (const auto status = parse_arguments(app, argc, argv, std::cout, std::cerr, usage))
    return *status;
  return chosen ? chosen() : kUsageExit;
}

}  // namespace stavemoor::tools
