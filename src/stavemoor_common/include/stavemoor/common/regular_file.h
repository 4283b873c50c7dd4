// Opening a file that must be a regular file: the one way the archives and
// the files of a bake directory are opened. A FIFO, device, socket or
// directory at the name is refused before anything opens it (opening a FIFO
// waits for a writer; reading a device never ends), the kind is checked again
// on the descriptor (the name may change in between), and the size is taken
// there, so that readers stop at it however the file grows.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "stavemoor/common/export.h"
#include "stavemoor/common/unique_fd.h"

namespace stavemoor {

struct RegularFile {
  UniqueFd fd;
  std::uint64_t size = 0;  // as fstat saw it on the descriptor
};

enum class FollowLinks : bool { kNo, kYes };

struct OpenRefusal {
  int errnum = 0;    // the failed call's errno; 0 when the name is there but not a regular file
  std::string what;  // "is a FIFO, not a regular file", or the system's wording
};

// `name` relative to `dir_fd` (AT_FDCWD for a plain path), for reading.
// With FollowLinks::kNo a symbolic link at the name is refused as such,
// whatever it points at (nothing, included).
[[nodiscard]] STAVEMOOR_EXPORT std::expected<RegularFile, OpenRefusal> open_regular_file(
    int dir_fd, const std::string& name, FollowLinks follow);

// "a FIFO", "a device", "a directory", ... for a stat mode that is not a regular file.
[[nodiscard]] STAVEMOOR_EXPORT std::string_view file_kind(unsigned mode);

// Reads up to `size` bytes from the start of the file; fewer only when it
// ends sooner; the whole size is allocated first, so callers hold it to
// their cap before. Interrupted reads are retried. A failed read is its errno.
[[nodiscard]] STAVEMOOR_EXPORT std::expected<std::string, int> read_at_most(int fd,
                                                                            std::uint64_t size);
// The same into `bytes`, whose room is kept for the next file (readers of
// many files reuse one buffer); 0, or the errno of a failed read, `bytes`
// then empty.
[[nodiscard]] STAVEMOOR_EXPORT int read_at_most_into(int fd, std::uint64_t size,
                                                     std::string& bytes);

}  // namespace stavemoor
