#include "stavemoor/bake_dir/manifest_file.h"

#include <fmt/format.h>

#include "stavemoor/bake_dir/bake_dir.h"
#include "stavemoor/bake_dir/output_file.h"
#include "stavemoor/common/text.h"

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
  STAVEMOOR_ASSIGN_OR_RETURN(const BakeDir bake, BakeDir::open(dir));
  const std::string name(baker::kManifestName);
  const auto fail = [&](std::string why) {
    return std::unexpected(
        Error(std::move(why)).context(fmt::format("read {}", lossy_utf8(join_path(dir, name)))));
  };
  auto text = bake.read_file(name, kMaxManifestBytes);
  if (!text) {
    if (text.error().missing) return std::nullopt;
    return fail(std::move(text).error().what);
  }
  auto fields = baker::parse_manifest(*text);
  if (!fields) return fail(fields.error().message());
  return std::move(*fields);
}

}  // namespace stavemoor::bake_dir
