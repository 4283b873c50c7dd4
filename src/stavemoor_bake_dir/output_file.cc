#include "stavemoor/bake_dir/output_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "stavemoor/baker/bake_files.h"
#include "stavemoor/common/text.h"

namespace stavemoor::bake_dir {
namespace {

// Someone who can write the directory can plant a name again between our
// removal and our create; a few rounds tell a leftover from a contest.
constexpr int kCreateAttempts = 3;

std::string partial_path(const std::string& path) {
  return path + std::string(baker::kPartialSuffix);
}

}  // namespace

std::string join_path(const std::string& directory, std::string_view name) {
  return (std::filesystem::path(directory) / std::filesystem::path(name)).string();
}

Result<ReplacingFile> ReplacingFile::create(std::string path) {
  const std::string temporary = partial_path(path);
  int error = 0;
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    // O_EXCL never opens an existing name, links included; O_NOFOLLOW says so twice.
    UniqueFd fd(
        ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd) return ReplacingFile(std::move(path), std::move(fd));
    error = errno;
    if (error != EEXIST) break;
    // unlink removes a link itself, never its target, and refuses a directory.
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT)
      return std::unexpected(
          Error::from_errno(errno).context(fmt::format("remove {}", lossy_utf8(temporary))));
  }
  return std::unexpected(Error::from_errno(error));
}

ReplacingFile::ReplacingFile(std::string path, UniqueFd fd)
    : path_(std::move(path)), fd_(std::move(fd)) {}

ReplacingFile::ReplacingFile(ReplacingFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::move(other.fd_)),
      pending_(std::exchange(other.pending_, false)) {}

ReplacingFile::~ReplacingFile() {
  if (pending_) ::unlink(partial_path(path_).c_str());
}

Result<void> ReplacingFile::commit() {
  STAVEMOOR_RETURN_IF_ERROR(fd_.close());
  // rename replaces whatever the name is (a link, a FIFO, a device) without
  // opening it, and fails on a directory.
  if (std::rename(partial_path(path_).c_str(), path_.c_str()) != 0)
    return std::unexpected(Error::from_errno(errno));
  pending_ = false;
  return {};
}

Result<void> write_all(const UniqueFd& file, std::string_view data) {
  return write_all(file.get(), data);
}

Result<void> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::from_errno(errno));
    }
    if (n == 0) return std::unexpected(Error("failed to write whole buffer"));
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<void> write_whole_file(const std::string& path, std::string_view bytes) {
  // Written under a temporary name and renamed into place, as the bake writes.
  auto file = ReplacingFile::create(path);
  if (!file) return std::unexpected(std::move(file).error().context(fmt::format("write {}", path)));
  if (auto written = write_all(file->fd(), bytes); !written)
    return std::unexpected(std::move(written).error().context(fmt::format("write {}", path)));
  if (auto committed = file->commit(); !committed)
    return std::unexpected(std::move(committed).error().context(fmt::format("write {}", path)));
  return {};
}

}  // namespace stavemoor::bake_dir
