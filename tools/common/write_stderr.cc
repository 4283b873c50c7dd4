/*
 * Writes a whole text to stderr, resuming after partial or interrupted writes and giving up
 * silently on any other failure.
 */
#include "common/write_stderr.h"

#include <unistd.h>

#include <cerrno>

namespace stavemoor::tools {

void write_stderr(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere left to report to
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace stavemoor::tools
