/*
 * Turns a command line into an exit status through one parser built from the rows of
 * subcommands(). Each row's add declares its options and hands back a run function; the parser
 * callback only stores that function in `chosen`, which is called once parse_arguments has
 * returned without a status. The word help is no row of the table, so it is caught before parsing,
 * but after the loop, because print_help asks the finished parsers for their text.
 */
#include "stavemoor_main.h"

#include <fmt/format.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "common/cli_support.h"
#include "picture_args.h"
#include "stavemoor/common/text.h"
#include "stavemoor/common/version.h"
#include "subcommand.h"

namespace stavemoor::tools {
namespace {

constexpr std::string_view kHelpUsage = "Usage: stavemoor help [SUBCOMMAND]\n";

// `stavemoor help [SUBCOMMAND]`: the help of the command or of one of its
// subcommands, as --help prints it. `words` are the arguments after "help".
int print_help(const CLI::App& app, std::span<const char* const> words) {
  if (words.empty()) {
    std::cout << app.help() << std::flush;
    return 0;
  }
  const std::string_view typed = words[0];
  if (typed == "-h" || typed == "--help") {
    std::cout << kHelpUsage << "\nPrints the help of stavemoor or of one of its subcommands.\n";
    return 0;
  }
  if (words.size() > 1)
    return usage_error("help",
                       fmt::format("one SUBCOMMAND at most, got `{}` too", lossy_utf8(words[1])));
  // When the loop ends without a match, this holds every subcommand's name for the error text.
  std::vector<std::string> names;
  for (const Subcommand& subcommand : subcommands()) {
    if (subcommand.name == typed) {
      std::cout << app.get_subcommand(std::string(typed))->help() << std::flush;
      return 0;
    }
    names.emplace_back(subcommand.name);
  }
  return usage_error("help", unknown_value_text("subcommand", typed, names));
}

}  // namespace

int stavemoor_main(int argc, const char* const* argv) {
  CLI::App app("Checks, shows, explains and draws scenery bakes", "stavemoor");
  add_version_flag(app);
  app.require_subcommand(1);
  app.fallthrough(false);
  const std::size_t columns = terminal_columns(STDOUT_FILENO);
  const std::string usage = format_usage({"stavemoor", "[OPTIONS]", "SUBCOMMAND"}, columns);
  app.formatter(std::make_shared<WrappingFormatter>(columns, usage));
  app.footer(
      "`stavemoor help SUBCOMMAND` prints the help of one subcommand, as "
      "`stavemoor SUBCOMMAND --help` does.");
  remember_usage("help", std::string(kHelpUsage));
  SubcommandRun chosen;
  for (const Subcommand& subcommand : subcommands()) {
    CLI::App* sub = app.add_subcommand(std::string(subcommand.name), std::string(subcommand.help));
    // Every subcommand answers -V and wraps its help, whoever adds it to the table.
    sub->formatter(std::make_shared<WrappingFormatter>(columns, ""));
    add_version_flag(*sub);
    // The capture calls add right here, so the options exist before app_usage reads them below.
    // The callback itself runs during parsing.
    sub->callback([&chosen, run = subcommand.add(*sub)] { chosen = run; });
    remember_usage(subcommand.name, app_usage(*sub, terminal_columns(STDERR_FILENO)));
  }
  // `stavemoor help map` has argc 3 and passes one word; a bare `stavemoor help` passes an empty
  // span.
  if (argc >= 2 && std::string_view(argv[1]) == "help")
    return print_help(app, std::span(argv + 2, static_cast<std::size_t>(argc - 2)));
  if (const auto status =
          parse_arguments(app, argc, argv, std::cout, std::cerr, usage, UsageForm::kCommandName))
    return *status;
  // Calling an empty std::function would throw, so a parse that chose nothing ends as a usage
  // error.
  return chosen ? chosen() : kUsageExit;
}

}  // namespace stavemoor::tools
