/*
 * Lists the landblocks that have a placement file in a bake directory and reads the placements of
 * one of them. File names are recognised and built by the baker library's own functions. A
 * landblock without a file is an ordinary answer, an empty optional, whereas a file that cannot be
 * read or parsed is an error naming its path.
 */
#include "stavemoor-cli/bake_dir.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "scenery-bake/output_file.h"
#include "scenery-bake/text.h"
#include "stavemoor/baker/bake_files.h"
#include "stavemoor/baker/placement_line.h"
#include "stavemoor/common/unique_fd.h"

namespace stavemoor::tools {
namespace {

// Far beyond any landblock's placements (a few thousand lines at most).
constexpr off_t kMaxPlacementFile = off_t{256} << 20;

// Nothing when the file does not exist.
Result<std::optional<std::string>> read_small_file(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(Error::from_errno(errno));
  }
  // The open descriptor is examined rather than the path, so the kind and size belong to the file
  // that is read below.
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(Error::from_errno(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(Error("not a regular file"));
  // Checked before the reserve, which would otherwise ask for as much memory as the file claims.
  if (st.st_size > kMaxPlacementFile)
    return std::unexpected(Error(fmt::format("{} bytes is more than a placement file holds", st.st_size)));
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::from_errno(errno));
    }
    // The size from fstat is a snapshot and the file may still grow. Testing before the append
    // keeps the text within 268435456 bytes (256 << 20).
    if (bytes.size() + static_cast<std::size_t>(n) > static_cast<std::size_t>(kMaxPlacementFile))
      return std::unexpected(Error("the file grew past the size a placement file holds"));
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

}  // namespace

Result<std::vector<std::uint16_t>> bake_dir_landblocks(const std::string& dir) {
  const auto fail = [&dir](const std::error_code& ec) {
    return std::unexpected(Error(ec.message()).context(
        fmt::format("read bake directory `{}`", lossy_utf8(dir))));
  };
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return fail(ec);
  std::vector<std::uint16_t> out;
  // When increment fails the iterator becomes the end iterator, so the loop stops as if finished;
  // only the check of ec after it separates a failed listing from a complete one.
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    // Names that are not those of a placement file give nothing and are skipped.
    if (const auto lb = baker::landblock_of_placement_file(it->path().filename().string()))
      out.push_back(*lb);
  }
  if (ec) return fail(ec);
  // Directory order is unspecified; sorting makes the result ascending and repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

Result<std::optional<std::vector<scenery_bake::Placement>>> read_bake_file(const std::string& dir,
                                                                           std::uint16_t landblock) {
  const std::string path = join_path(dir, baker::placement_file_name(landblock));
  auto text = read_small_file(path);
  // The outer layer tells whether reading failed, the inner one whether the file exists; an
  // existing empty file still goes to the parser.
  if (text && *text) {
    auto placements = baker::parse_placement_lines(**text);
    if (placements) return std::optional(std::move(*placements));
    // A parse failure takes the place of the text, so it gets the same "read" context with the
    // path as a failed read.
    text = std::unexpected(std::move(placements).error());
  }
  if (!text) return std::unexpected(std::move(text).error().context(fmt::format("read {}", lossy_utf8(path))));
  return std::nullopt;
}

}  // namespace stavemoor::tools
