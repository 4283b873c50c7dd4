#include "stavemoor/bake_dir/manifest_file.h"

#include <fmt/format.h>

#include "stavemoor/bake_dir/output_file.h"
#include "stavemoor/common/text.h"
#include "stavemoor/common/unique_fd.h"
#include "stavemoor_bake_dir/verify_landblock.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace stavemoor::bake_dir {

Result<void> write_manifest(const std::string& out_dir, const baker::ManifestFields& fields) {
  const std::string path = join_path(out_dir, baker::kManifestName);
  auto written = [&]() -> Result<void> {
    STAVEMOOR_ASSIGN_OR_RETURN(ReplacingFile file, ReplacingFile::create(path));
    STAVEMOOR_RETURN_IF_ERROR(write_all(file.fd(), baker::format_manifest(fields)));
    return file.commit();
  }();
  if (!written)
    return std::unexpected(
        std::move(written).error().context(fmt::format("write {}", lossy_utf8(path))));
  return {};
}

Result<std::optional<baker::ManifestFields>> read_manifest(const std::string& dir) {
  // Seven short lines; anything far longer is not a manifest.
  constexpr std::size_t kMaxManifestBytes = 65536;
  const std::string name(baker::kManifestName);
  const std::string path = join_path(dir, name);
  const auto fail = [&](std::string why) {
    return std::unexpected(Error(std::move(why)).context(fmt::format("read {}", lossy_utf8(path))));
  };
  const UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir_fd.valid())
    return std::unexpected(
        Error::from_errno(errno).context(fmt::format("open bake directory `{}`", lossy_utf8(dir))));
  struct stat st {};
  if (::fstatat(dir_fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
    return std::nullopt;
  auto text = read_small_file(dir_fd.get(), name, kMaxManifestBytes);
  if (!text) return fail(std::move(text).error());
  auto fields = baker::parse_manifest(*text);
  if (!fields) return fail(fields.error().message());
  return std::move(*fields);
}

}  // namespace stavemoor::bake_dir
