/*
 * Makes text ready for markup: one function replaces the five characters special to HTML with
 * entities, the other prints a coordinate in bounded fixed-point form.
 */
#include "stavemoor/raster/html_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace stavemoor::raster {

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string svg_number(double value) {
  // Far outside the picture nothing is visible; keep the text short.
  if (!std::isfinite(value)) return "0";
  // The clamp bounds the length: -5e7 comes out as "-1000000.00", eleven characters at most.
  return fmt::format("{:.2f}", std::clamp(value, -1e6, 1e6));
}

}  // namespace stavemoor::raster
