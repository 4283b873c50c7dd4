/*
 * Returns the text of STAVEMOOR_PROJECT_VERSION as a view.
 */
#include "stavemoor/common/version.h"

namespace stavemoor {

std::string_view project_version() { return STAVEMOOR_PROJECT_VERSION; }

}  // namespace stavemoor
