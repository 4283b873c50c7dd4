// Text for the HTML pages: escaping and numbers in a fixed short form.
#pragma once

#include <string>
#include <string_view>

namespace stavemoor::raster {

// `text` with &, <, >, " and ' replaced by entities, for element text and
// attribute values alike.
[[nodiscard]] std::string html_escape(std::string_view text);

// A coordinate of the SVG overlay: two decimals, no exponent.
[[nodiscard]] std::string svg_number(double value);

}  // namespace stavemoor::raster
