// How a subcommand of stavemoor joins the command: it adds itself, with its
// options, to the parser and sets the action that runs once parsing succeeded.
// The action's return value is the exit status: 0 ok, 1 problems found or
// failure, 2 usage error.
#pragma once

#include <functional>

namespace CLI {
class App;
}

namespace stavemoor::tools {

using SubcommandAction = std::function<int()>;

// Every subcommand, in the order `stavemoor --help` lists them.
void add_subcommands(CLI::App& app, SubcommandAction& action);

}  // namespace stavemoor::tools
