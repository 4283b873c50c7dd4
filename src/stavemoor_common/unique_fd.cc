/*
 * Closes descriptors, reporting a failure from close() and ignoring it in reset().
 */
#include "stavemoor/common/unique_fd.h"

#include <unistd.h>

#include <cerrno>

namespace stavemoor {

Result<void> UniqueFd::close() {
  // Given up first, so a failed close is not repeated by the destructor.
  const int fd = std::exchange(fd_, -1);
  if (fd >= 0 && ::close(fd) != 0) return std::unexpected(Error::from_errno(errno));
  return {};
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

}  // namespace stavemoor
