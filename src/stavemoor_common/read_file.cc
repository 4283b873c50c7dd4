/*
 * Reads a whole file into memory in pieces of up to 64 KiB, with failures returned as errno
 * values.
 */
#include "stavemoor/common/read_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "stavemoor/common/unique_fd.h"

namespace stavemoor {

std::expected<std::string, int> read_bounded_file(const std::string& path, std::size_t max_bytes) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(errno);
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    // The string never exceeds max_bytes, so the subtraction cannot wrap; exactly max_bytes
    // passes, one byte more gives EFBIG.
    if (static_cast<std::size_t>(n) > max_bytes - bytes.size()) return std::unexpected(EFBIG);
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

}  // namespace stavemoor
