/*
 * Builds the tool version text from the library and command identities, and writes the formatted
 * manifest into the output directory through a ReplacingFile.
 */
#include "scenery-bake/manifest_file.h"

#include <fmt/format.h>

#include "scenery-bake/cli.h"
#include "scenery-bake/output_file.h"
#include "scenery-bake/text.h"
#include "stavemoor/scenery_bake/bake_landblock.h"

namespace stavemoor::tools {

std::string bake_tool_version() {
  return fmt::format("{} + {}", scenery_bake::kLibraryIdentity, kCommandIdentity);
}

Result<void> write_manifest(const std::string& out_dir, const baker::ManifestFields& fields) {
  const std::string path = join_path(out_dir, baker::kManifestName);
  // The lambda gathers create, write and commit errors in one place, so each gets the same path
  // context; commit runs only once every byte is written.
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

}  // namespace stavemoor::tools
