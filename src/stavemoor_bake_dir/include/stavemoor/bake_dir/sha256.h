// SHA-256 of whole files, as 64 lower-case hexadecimal digits.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "stavemoor/common/error.h"
#include "stavemoor/common/export.h"
#include "stavemoor/common/regular_file.h"
#include "stavemoor/dat/dat_database.h"

namespace stavemoor::bake_dir {

inline constexpr std::size_t kHashChunkSize = 65536;

// A digest fed piece by piece, for readers that also look at the bytes.
class STAVEMOOR_EXPORT Sha256 {
 public:
  [[nodiscard]] static Result<Sha256> start();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  ~Sha256();

  [[nodiscard]] Result<void> update(std::string_view bytes);
  // The digest of everything fed so far; the object is spent afterwards.
  [[nodiscard]] Result<std::string> finish();

 private:
  struct Context;
  explicit Sha256(std::unique_ptr<Context> context);
  std::unique_ptr<Context> context_;
};

// The digest of bytes already in memory.
[[nodiscard]] STAVEMOOR_EXPORT Result<std::string> sha256_of(std::string_view bytes);

// The whole archive file, read through the descriptor its records are read
// from: the digest describes the very bytes a bake reads, even when another
// file has since been renamed over its path. A failed read is the DatError;
// a set `stop` ends it between chunks with kHashStopped.
[[nodiscard]] STAVEMOOR_EXPORT Result<std::string> sha256_archive(
    const dat::DatDatabase& archive, const std::atomic<bool>* stop = nullptr);

// The same from the file's first byte, whatever the position of `fd`.
[[nodiscard]] STAVEMOOR_EXPORT Result<std::string> sha256_from_start(int fd);

// The regular file at `path` (links followed), up to its size at open: a
// FIFO, device or directory there is refused unopened. Fails with
// "open for hash {}" + why, or the bare system error when a read fails.
// Archives are hashed through dat::open_archive_file and sha256_open_file.
[[nodiscard]] STAVEMOOR_EXPORT Result<std::string> sha256_file(const std::string& path);

// An opened file from its first byte up to its size at open.
// A set `stop` ends it between chunks with kHashStopped: an archive of the
// retail game takes seconds to hash, longer than a caller waits to stop.
inline constexpr std::string_view kHashStopped = "stopped before the digest was made";
[[nodiscard]] STAVEMOOR_EXPORT Result<std::string> sha256_open_file(
    const RegularFile& file, const std::atomic<bool>* stop = nullptr);

}  // namespace stavemoor::bake_dir
