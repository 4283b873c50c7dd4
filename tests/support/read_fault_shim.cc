// Preloaded into a command under test (LD_PRELOAD) to make the system fail
// one read: READ_FAULT="<file name>:<offset>:<skip>" fails with EIO every
// positioned read of a file of that name whose range covers byte <offset>,
// after letting the first <skip> such reads through. It stands in for a disk
// that returns an error at one place, without a device or root.
#include <dlfcn.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Fault {
  std::string name;
  std::uint64_t offset = 0;
  long skip = 0;
  bool armed = false;
};

const Fault& fault() {
  static const Fault parsed = [] {
    Fault f;
    const char* text = std::getenv("READ_FAULT");
    if (text == nullptr) return f;
    const std::string setting = text;
    const auto first = setting.find(':'), second = setting.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) return f;
    f.name = setting.substr(0, first);
    f.offset = std::strtoull(setting.c_str() + first + 1, nullptr, 10);
    f.skip = std::strtol(setting.c_str() + second + 1, nullptr, 10);
    f.armed = true;
    return f;
  }();
  return parsed;
}

std::atomic<long> covering_reads{0};

bool names_the_file(int fd) {
  char link[64];
  char target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  const char* slash = std::strrchr(target, '/');
  return fault().name == (slash != nullptr ? slash + 1 : target);
}

// Whether this read is to fail.
bool fails(int fd, off_t position, std::size_t length) {
  const Fault& f = fault();
  if (!f.armed || length == 0 || position < 0) return false;
  const auto start = static_cast<std::uint64_t>(position);
  if (f.offset < start || f.offset - start >= length || !names_the_file(fd)) return false;
  return covering_reads.fetch_add(1) >= f.skip;
}

std::size_t total(const iovec* parts, int count) {
  std::size_t n = 0;
  for (int i = 0; i < count; ++i) n += parts[i].iov_len;
  return n;
}

template <typename Fn>
Fn next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t pread64(int fd, void* buf, size_t count, off_t offset) {
  static const auto real = next<ssize_t (*)(int, void*, size_t, off_t)>("pread64");
  if (fails(fd, offset, count)) return errno = EIO, -1;
  return real(fd, buf, count, offset);
}

ssize_t pread(int fd, void* buf, size_t count, off_t offset) {
  return pread64(fd, buf, count, offset);
}

ssize_t preadv64(int fd, const iovec* iov, int iovcnt, off_t offset) {
  static const auto real = next<ssize_t (*)(int, const iovec*, int, off_t)>("preadv64");
  if (fails(fd, offset, total(iov, iovcnt))) return errno = EIO, -1;
  return real(fd, iov, iovcnt, offset);
}

ssize_t preadv(int fd, const iovec* iov, int iovcnt, off_t offset) {
  return preadv64(fd, iov, iovcnt, offset);
}

ssize_t read(int fd, void* buf, size_t count) {
  static const auto real = next<ssize_t (*)(int, void*, size_t)>("read");
  if (fault().armed && fails(fd, lseek(fd, 0, SEEK_CUR), count)) return errno = EIO, -1;
  return real(fd, buf, count);
}

}  // extern "C"
