// The files of the web page `stavemoor serve` shows (its HTML, scripts and
// style, and Leaflet and three.js from the Debian packages), built into the
// command so it reads nothing from disk to serve them.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace stavemoor::tools::serve {

struct EmbeddedFile {
  std::string_view route;  // "/", "/static/leaflet.js", ...
  std::string_view content_type;
  const unsigned char* data;
  std::size_t size;
  [[nodiscard]] std::string_view bytes() const {
    return {reinterpret_cast<const char*>(data), size};
  }
};

[[nodiscard]] std::span<const EmbeddedFile> embedded_files();

}  // namespace stavemoor::tools::serve
