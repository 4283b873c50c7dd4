#include "stavemoor/bake_dir/manifest_file.h"

#include <fmt/format.h>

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

}  // namespace stavemoor::bake_dir
