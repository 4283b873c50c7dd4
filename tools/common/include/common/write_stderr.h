// Unbuffered output on stderr, one write() per call where the kernel allows.
#pragma once

#include <string_view>

namespace stavemoor::tools {

// Writes all of `text` to file descriptor 2, retrying short writes and EINTR.
void write_stderr(std::string_view text);

}  // namespace stavemoor::tools
