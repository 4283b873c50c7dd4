// A canvas as the bytes of a PNG file, failing as the project's errors do.
#pragma once

#include <string>

#include "stavemoor/common/error.h"
#include "stavemoor/raster/canvas.h"

namespace stavemoor::pictures {

[[nodiscard]] Result<std::string> png_file(const raster::Canvas& canvas);

}  // namespace stavemoor::pictures
