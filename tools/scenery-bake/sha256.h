// SHA-256 of whole files, as 64 lower-case hexadecimal digits.
#pragma once

#include <cstddef>
#include <string>

#include "stavemoor/common/error.h"

namespace stavemoor::tools {

inline constexpr std::size_t kHashChunkSize = 65536;

// Reads `fd` from its current position to the end in 65536-byte chunks; the
// bare system error when a read fails.
[[nodiscard]] Result<std::string> sha256_fd(int fd);

// The whole file at `path`. Fails with "open for hash {}" + the system error,
// or the bare system error when a read fails.
[[nodiscard]] Result<std::string> sha256_file(const std::string& path);

}  // namespace stavemoor::tools
