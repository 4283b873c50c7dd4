// Reading a bake directory back: which landblocks it holds placement files
// for, and the placements of one, through the library's strict line reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stavemoor/common/error.h"
#include "stavemoor/common/export.h"
#include "stavemoor/scenery_bake/placement.h"

namespace stavemoor::bake_dir {

// The landblocks of the directory's placement files, ascending. Errors:
// "read bake directory `{dir}`" and the cause.
[[nodiscard]] STAVEMOOR_EXPORT Result<std::vector<std::uint16_t>> bake_dir_landblocks(const std::string& dir);

// The placements of the landblock's file, or nothing when the directory has
// no file for it. Errors: "read {path}" and the cause (the line reader names
// the line).
[[nodiscard]] STAVEMOOR_EXPORT Result<std::optional<std::vector<scenery_bake::Placement>>> read_bake_file(
    const std::string& dir, std::uint16_t landblock);

}  // namespace stavemoor::bake_dir
