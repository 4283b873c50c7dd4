// Canvases as PNG files (libpng): 8-bit RGB, no colour profile, so a viewer
// shows the exact colours the canvas holds.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "stavemoor/raster/canvas.h"

namespace stavemoor::raster {

// A value, or the text of what went wrong ("encode PNG: ..."): this library
// stands on nothing of the project, not even its error chain.
template <typename T>
using RasterResult = std::expected<T, std::string>;

[[nodiscard]] RasterResult<std::string> encode_png(const Canvas& canvas);
// Any PNG, converted to 8-bit RGB (alpha composed over black).
[[nodiscard]] RasterResult<Canvas> decode_png(std::span<const std::uint8_t> bytes);

// The standard alphabet with padding, as a data: URL carries it.
[[nodiscard]] std::string base64(std::string_view bytes);
[[nodiscard]] RasterResult<std::string> base64_decode(std::string_view text);

}  // namespace stavemoor::raster
