#include "stavemoor/bake_dir/bake_dir.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "stavemoor/bake_dir/output_file.h"
#include "stavemoor/common/read_file.h"
#include "stavemoor/common/text.h"
#include "stavemoor/baker/bake_files.h"
#include "stavemoor/baker/placement_line.h"

namespace stavemoor::bake_dir {
namespace {

// Far beyond any landblock's placements (a few thousand lines at most).
constexpr std::size_t kMaxPlacementFile = std::size_t{256} << 20;

// Nothing when the file does not exist.
Result<std::optional<std::string>> read_placement_file(const std::string& path) {
  auto bytes = read_bounded_file(path, kMaxPlacementFile);
  if (bytes) return std::optional(std::move(*bytes));
  if (bytes.error() == ENOENT) return std::nullopt;
  if (bytes.error() == EFBIG)
    return std::unexpected(Error(fmt::format("longer than the {} MiB a placement file may hold",
                                             kMaxPlacementFile >> 20)));
  return std::unexpected(Error::from_errno(bytes.error()));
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
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (const auto lb = baker::landblock_of_placement_file(it->path().filename().string()))
      out.push_back(*lb);
  }
  if (ec) return fail(ec);
  std::sort(out.begin(), out.end());
  return out;
}

Result<std::optional<std::vector<scenery_bake::Placement>>> read_bake_file(const std::string& dir,
                                                                           std::uint16_t landblock) {
  const std::string path = join_path(dir, baker::placement_file_name(landblock));
  auto text = read_placement_file(path);
  if (text && *text) {
    auto placements = baker::parse_placement_lines(**text);
    if (placements) return std::optional(std::move(*placements));
    text = std::unexpected(std::move(placements).error());
  }
  if (!text) return std::unexpected(std::move(text).error().context(fmt::format("read {}", lossy_utf8(path))));
  return std::nullopt;
}

}  // namespace stavemoor::bake_dir
