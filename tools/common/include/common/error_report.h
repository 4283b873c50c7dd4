// The report printed for an error that ends the run: "Error: <outer>", the
// causes beneath it and, when enabled, a stack backtrace.
#pragma once

#include <string>
#include <vector>

#include "stavemoor/common/error.h"

namespace stavemoor::tools {

// The environment switch for the backtrace section: "1" or "full" turn it on.
inline constexpr const char* kBacktraceEnv = "SCENERY_BAKE_BACKTRACE";

bool backtrace_requested();

// The frames of the calling thread's stack, innermost first. Captured when
// the report is printed, so they show the reporting path, not the failing one.
std::vector<std::string> capture_backtrace();

// The whole report text, final line feed included. The backtrace section is
// present only when `backtrace` is given (it may be empty).
std::string render_error_report(const Error& error,
                                const std::vector<std::string>* backtrace = nullptr);

// Renders the report (with a backtrace when requested) and writes it to stderr.
void print_error_report(const Error& error);

}  // namespace stavemoor::tools
