// How a subcommand of stavemoor is made: its options are declared on its
// parser, parsed into its own arguments, and its run function is called
// with them once parsing succeeded. The run function's return value is the
// exit status: 0 ok, 1 problems found or failure, 2 usage error.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string_view>

namespace CLI {
class App;
}

namespace stavemoor::tools {

// A subcommand's run function bound to its parsed arguments.
using SubcommandRun = std::function<int()>;

struct Subcommand {
  std::string_view name;
  std::string_view help;  // its line in `stavemoor --help`
  // Declares the options on the subcommand's parser; returns its run
  // function bound to the arguments they are parsed into.
  SubcommandRun (*add)(CLI::App& sub);
};

// A subcommand from its arguments' type, the function declaring its options
// and the function running it.
template <typename Args, void (*kAddOptions)(CLI::App&, Args&), int (*kRun)(const Args&)>
SubcommandRun bind_subcommand(CLI::App& sub) {
  auto args = std::make_shared<Args>();
  kAddOptions(sub, *args);
  return [args] { return kRun(*args); };
}

// Every subcommand, in the order `stavemoor --help` lists them.
[[nodiscard]] std::span<const Subcommand> subcommands();

}  // namespace stavemoor::tools
