// Test-only, preloaded (LD_PRELOAD) into a command: kills the process with
// SIGKILL just before its Nth call of one kind, so a test can stop a bake at
// an exact point of its file writing and look at what it left.
//
//   STAVEMOOR_KILL_BEFORE=create:1   the first open() that may create a file
//   STAVEMOOR_KILL_BEFORE=write:2    the second write() to a descriptor above 2
//   STAVEMOOR_KILL_BEFORE=rename:6   the sixth rename()
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum class Call { kNone, kCreate, kWrite, kRename };

struct KillPoint {
  Call call = Call::kNone;
  long nth = 0;
};

KillPoint parse_kill_point() {
  const char* text = std::getenv("STAVEMOOR_KILL_BEFORE");
  if (text == nullptr) return {};
  const char* colon = std::strchr(text, ':');
  if (colon == nullptr) return {};
  const std::size_t length = static_cast<std::size_t>(colon - text);
  KillPoint point{Call::kNone, std::strtol(colon + 1, nullptr, 10)};
  if (length == 6 && std::strncmp(text, "create", 6) == 0) point.call = Call::kCreate;
  if (length == 5 && std::strncmp(text, "write", 5) == 0) point.call = Call::kWrite;
  if (length == 6 && std::strncmp(text, "rename", 6) == 0) point.call = Call::kRename;
  return point;
}

std::atomic<long> calls[4];

void count(Call call) {
  static const KillPoint point = parse_kill_point();
  const long nth = ++calls[static_cast<int>(call)];
  if (call == point.call && nth == point.nth) ::kill(::getpid(), SIGKILL);
}

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  static const auto real = next<int (*)(const char*, int, ...)>("open");
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
    count(Call::kCreate);
  }
  return real(path, flags, mode);
}

ssize_t write(int fd, const void* data, size_t size) {
  static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
  if (fd > 2) count(Call::kWrite);
  return real(fd, data, size);
}

int rename(const char* from, const char* to) {
  static const auto real = next<int (*)(const char*, const char*)>("rename");
  count(Call::kRename);
  return real(from, to);
}

}  // extern "C"
