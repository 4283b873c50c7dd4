// The body of every command's main: the one place that catches what
// escaped it, so nothing ends a command without the error report.
#pragma once

#include <functional>

namespace stavemoor::tools {

// Runs `body` and returns its exit status. Nothing below should throw; if
// something does (out of memory), it is reported like any failure, status 1.
int guarded_main(const std::function<int()>& body);

}  // namespace stavemoor::tools
