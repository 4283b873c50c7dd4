// Canvases as PNG files (libpng): 8-bit RGB, no colour profile, so a viewer
// shows the exact colours the canvas holds.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "stavemoor-cli/canvas.h"
#include "stavemoor/common/error.h"

namespace stavemoor::tools {

[[nodiscard]] Result<std::string> encode_png(const Canvas& canvas);
// Any PNG, converted to 8-bit RGB (alpha composed over black).
[[nodiscard]] Result<Canvas> decode_png(std::span<const std::uint8_t> bytes);

// Replaces `path` with `bytes` whole (never half a file): "write {path}" and the cause.
[[nodiscard]] Result<void> write_whole_file(const std::string& path, std::string_view bytes);

// The standard alphabet with padding, as a data: URL carries it.
[[nodiscard]] std::string base64(std::string_view bytes);
[[nodiscard]] Result<std::string> base64_decode(std::string_view text);

}  // namespace stavemoor::tools
