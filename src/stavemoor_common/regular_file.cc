#include "stavemoor/common/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace stavemoor {
namespace {

OpenRefusal system_refusal(int errnum) { return {errnum, Error::errno_text(errnum)}; }

OpenRefusal kind_refusal(mode_t mode) {
  return {0, "is " + std::string(file_kind(mode)) + ", not a regular file"};
}

}  // namespace

std::string_view file_kind(unsigned mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISREG(mode)) return "a regular file";
  return "something else";
}

std::expected<RegularFile, OpenRefusal> open_regular_file(int dir_fd, const std::string& name,
                                                          FollowLinks follow) {
  const bool nofollow = follow == FollowLinks::kNo;
  struct stat info {};
  if (::fstatat(dir_fd, name.c_str(), &info, nofollow ? AT_SYMLINK_NOFOLLOW : 0) != 0)
    return std::unexpected(system_refusal(errno));
  if (!S_ISREG(info.st_mode)) return std::unexpected(kind_refusal(info.st_mode));
  // Non-blocking, so that a FIFO swapped in since the check cannot hold the open.
  UniqueFd fd(::openat(dir_fd, name.c_str(),
                       O_RDONLY | O_NONBLOCK | O_CLOEXEC | (nofollow ? O_NOFOLLOW : 0)));
  if (!fd) {
    const int errnum = errno;
    if (errnum == ELOOP && nofollow) return std::unexpected(kind_refusal(S_IFLNK));
    return std::unexpected(system_refusal(errnum));
  }
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(system_refusal(errno));
  if (!S_ISREG(info.st_mode)) return std::unexpected(kind_refusal(info.st_mode));
  // Regular files ignore the flag; cleared so that nobody is surprised later.
  // O_NONBLOCK is the one status flag it was opened with that F_SETFL can
  // change, so setting none clears it without asking for the others first
  // (a system call saved on every file of a bake directory read).
  if (::fcntl(fd.get(), F_SETFL, 0) != 0) return std::unexpected(system_refusal(errno));
  return RegularFile{std::move(fd), static_cast<std::uint64_t>(info.st_size)};
}

std::expected<std::string, int> read_at_most(int fd, std::uint64_t size) {
  std::string bytes;
  if (const int errnum = read_at_most_into(fd, size, bytes); errnum != 0)
    return std::unexpected(errnum);
  return bytes;
}

int read_at_most_into(int fd, std::uint64_t size, std::string& bytes) {
  int errnum = 0;
  // Not filled first: the reads overwrite it, and the end is cut to what they gave.
  bytes.resize_and_overwrite(static_cast<std::size_t>(size), [&](char* out, std::size_t room) {
    std::size_t got = 0;
    while (got < room) {
      const ssize_t n = ::pread(fd, out + got, room - got, static_cast<off_t>(got));
      if (n < 0) {
        if (errno == EINTR) continue;
        errnum = errno;
        return std::size_t{0};
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    return got;
  });
  return errnum;
}

}  // namespace stavemoor
