/*
 * Encodes a canvas as PNG bytes in a string, passing an encoder failure on as an Error.
 */
#include "stavemoor/pictures/png_file.h"

#include "stavemoor/raster/png_codec.h"

namespace stavemoor::pictures {

Result<std::string> png_file(const raster::Canvas& canvas) {
  auto png = raster::encode_png(canvas);
  if (!png) return std::unexpected(Error(std::move(png).error()));
  return std::move(*png);
}

}  // namespace stavemoor::pictures
