// The version of the project, as project() in the top CMakeLists.txt sets
// it: every --version, the man pages, the packages and the identities a bake
// manifest records read it from there.
#pragma once

#include <string_view>

#include "stavemoor/common/export.h"

namespace stavemoor {

// "0.1.0"
[[nodiscard]] STAVEMOOR_EXPORT std::string_view project_version();

}  // namespace stavemoor
