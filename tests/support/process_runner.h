// Runs a program to completion and captures what it wrote, for end-to-end
// tests of the built command.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace stavemoor::testing {

struct ProcessResult {
  int exit_code;    // the exit status, or 128 + signal number when killed by a signal
  std::string out;  // everything written to stdout
  std::string err;  // everything written to stderr
};

// Runs `bin` with `args` (argv[0] is `bin`), stdin from /dev/null. The child
// inherits this process's environment minus every SCENERY_BAKE_* variable,
// so tests do not depend on the caller's shell; `env` entries are then set
// on top. A failure to start the program is reported as exit code 127.
ProcessResult run_process(const std::string& bin, const std::vector<std::string>& args,
                          const std::vector<std::pair<std::string, std::string>>& env = {});

// The same with stdout on a terminal `columns` wide (stderr stays a pipe).
// The terminal's "\r\n" line endings come back as "\n".
[[nodiscard]] ProcessResult run_process_on_terminal(const std::string& bin,
                                                    const std::vector<std::string>& args,
                                                    unsigned short columns);

}  // namespace stavemoor::testing
