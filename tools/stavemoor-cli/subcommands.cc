#include <CLI/CLI.hpp>

#include "stavemoor-cli/subcommand.h"

namespace stavemoor::tools {

// One line per subcommand: void add_<name>(CLI::App&, SubcommandAction&);
void add_verify(CLI::App& app, SubcommandAction& action);
void add_inspect(CLI::App& app, SubcommandAction& action);
void add_explain(CLI::App& app, SubcommandAction& action);
void add_preview(CLI::App& app, SubcommandAction& action);
void add_map(CLI::App& app, SubcommandAction& action);
void add_diff(CLI::App& app, SubcommandAction& action);
void add_serve(CLI::App& app, SubcommandAction& action);

void add_subcommands(CLI::App& app, SubcommandAction& action) {
  add_verify(app, action);
  add_inspect(app, action);
  add_explain(app, action);
  add_preview(app, action);
  add_map(app, action);
  add_diff(app, action);
  add_serve(app, action);
}

}  // namespace stavemoor::tools
