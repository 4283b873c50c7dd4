// Shared by the fuzz targets: a check that fails loudly (so that libFuzzer and
// the replay driver both report it), the reader/writer agreement check, and an
// in-memory file for readers that take a path.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <span>
#include <string>
#include <vector>

#define FUZZ_CHECK(condition)                                                          \
  do {                                                                                 \
    if (!(condition)) ::stavemoor::fuzz::check_failed(#condition, __FILE__, __LINE__); \
  } while (0)

namespace stavemoor::fuzz {

using Bytes = std::vector<std::uint8_t>;
using Input = std::span<const std::uint8_t>;

[[noreturn]] inline void check_failed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, what);
  std::abort();
}

inline std::uint32_t read_u32_le(Input bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// An encoder's bytes, whether it returns them plainly or as a Result: the
// writer must be able to store every record the reader accepts.
inline Bytes encoded(Bytes bytes) { return bytes; }
template <typename E>
Bytes encoded(std::expected<Bytes, E> bytes) {
  FUZZ_CHECK(bytes.has_value());
  return *std::move(bytes);
}

// A record the reader accepted, written out and read back, must give the same
// bytes again. Bytes are compared rather than records so that NaN fields,
// stored bit for bit, count as equal.
template <typename Record, typename Decode, typename Encode>
void check_round_trip(const Record& record, Decode decode, Encode encode) {
  const Bytes first = encoded(encode(record));
  const auto again = decode(Input(first));
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(encoded(encode(*again)) == first);
}

// Decodes the input; a record it accepts must round-trip. The result goes back
// so that the target can check what a failure looks like.
template <typename Decode, typename Encode>
auto decode_and_round_trip(Input input, Decode decode, Encode encode) {
  auto record = decode(input);
  if (record) check_round_trip(*record, decode, encode);
  return record;
}

// The decoder of a whole record.
template <typename Record>
auto record_decoder() {
  return [](Input bytes) { return Record::unpack(bytes); };
}

// A file that lives in memory, named by a /proc/self/fd path, created once per
// process and rewritten for every input.
class MemoryFile {
 public:
  explicit MemoryFile(const char* name) : fd_(::memfd_create(name, MFD_CLOEXEC)) {
    FUZZ_CHECK(fd_ >= 0);
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  ~MemoryFile() { ::close(fd_); }

  void replace(Input bytes) {
    FUZZ_CHECK(::ftruncate(fd_, 0) == 0);
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n =
          ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      FUZZ_CHECK(n > 0);
      done += static_cast<std::size_t>(n);
    }
  }
  const std::string& path() const { return path_; }

 private:
  int fd_;
  std::string path_;
};

}  // namespace stavemoor::fuzz
