// The run's bake-source.sha256 in --out.
#pragma once

#include <string>

#include "stavemoor/baker/bake_files.h"
#include "stavemoor/common/error.h"
#include "stavemoor/common/export.h"

namespace stavemoor::bake_dir {

// Creates or replaces `<out_dir>/bake-source.sha256` with the manifest of `fields`.
[[nodiscard]] STAVEMOOR_EXPORT Result<void> write_manifest(const std::string& out_dir,
                                                           const baker::ManifestFields& fields);

}  // namespace stavemoor::bake_dir
