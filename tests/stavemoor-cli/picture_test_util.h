// Reading back the pictures the subcommands write, for tests that sample them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "stavemoor/raster/canvas.h"
#include "stavemoor/raster/png_codec.h"
#include "support/scratch_dir.h"

namespace stavemoor::tools {

using namespace raster;

// Bytes that do not decode fail the test without stopping it; the caller then gets a 0 by 0
// canvas, which a check of the size catches.
inline Canvas read_png(const std::string& path) {
  const std::string bytes = testing::read_file(path);
  auto canvas =
      decode_png(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  EXPECT_TRUE(canvas.has_value()) << path << ": " << (canvas ? "" : canvas.error());
  return canvas ? std::move(*canvas) : Canvas(0, 0, Rgb{});
}

// The cast drops the fraction: a point at x 8.33 reads column 8.
inline Rgb pixel_at(const Canvas& canvas, Point p) {
  return canvas.at(static_cast<int>(p.x), static_cast<int>(p.y));
}

// Compared as text, colours are readable in a failure message.
inline std::string rgb_text(Rgb c) { return css_colour(c); }

}  // namespace stavemoor::tools
