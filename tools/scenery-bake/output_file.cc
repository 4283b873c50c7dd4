/*
 * Joins output paths, opens files for writing and pushes whole buffers to a descriptor, handing
 * system failures back as errno-based errors.
 */
#include "scenery-bake/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace stavemoor::tools {

// An absolute name replaces the directory: joining "out" with "/a" gives "/a".
std::string join_path(const std::string& directory, std::string_view name) {
  return (std::filesystem::path(directory) / std::filesystem::path(name)).string();
}

Result<UniqueFd> create_file(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) return std::unexpected(Error::from_errno(errno));
  return fd;
}

Result<void> write_all(const UniqueFd& file, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(file.get(), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::from_errno(errno));
    }
    // A zero-byte write sets no errno and could repeat forever, so it ends the loop with its own
    // message.
    if (n == 0) return std::unexpected(Error("failed to write whole buffer"));
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace stavemoor::tools
