// A small RGB raster for the pictures of a bake: filled rectangles, polygons
// and discs, lines and 3 x 5 pixel text, opaque or blended over what is there.
// Coordinates are pixels, x to the right and y down; anything outside the
// canvas is clipped.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace stavemoor::raster {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// "#rrggbb", as HTML and SVG write a colour.
[[nodiscard]] std::string css_colour(Rgb c);
// `over` laid on `under` with opacity `alpha` (0 to 1), rounded per channel.
[[nodiscard]] Rgb blend(Rgb under, Rgb over, double alpha);
// Each channel times `factor`, rounded and clamped to 0..255.
[[nodiscard]] Rgb shade(Rgb c, double factor);

struct Point {
  double x = 0, y = 0;
};

class Canvas {
 public:
  Canvas(int width, int height, Rgb background);

  [[nodiscard]] int width() const { return width_; }
  [[nodiscard]] int height() const { return height_; }
  [[nodiscard]] Rgb at(int x, int y) const { return pixels_[index(x, y)]; }
  void set(int x, int y, Rgb c);
  // Rows top to bottom, three bytes a pixel.
  [[nodiscard]] std::span<const Rgb> pixels() const { return pixels_; }
  [[nodiscard]] std::span<Rgb> pixels() { return pixels_; }

  // Pixels x0 <= x < x1, y0 <= y < y1.
  void fill_rect(int x0, int y0, int x1, int y1, Rgb c, double alpha = 1);
  void outline_rect(int x0, int y0, int x1, int y1, Rgb c);
  // Every pixel whose centre lies inside the polygon (even-odd rule).
  void fill_polygon(std::span<const Point> corners, Rgb c, double alpha = 1);
  // One-pixel line through the pixels the segment crosses most.
  void draw_line(Point a, Point b, Rgb c);
  void outline_polygon(std::span<const Point> corners, Rgb c);
  // Pixels whose centre lies within `radius` of `centre`.
  void fill_disc(Point centre, double radius, Rgb c);
  // Upper-case 3 x 5 glyphs (lower case is drawn as upper case, but for a small x), `scale`
  // pixels per glyph pixel, one glyph column of space between letters.
  // Returns the x after the text.
  int draw_text(int x, int y, std::string_view text, Rgb c, int scale = 1);
  [[nodiscard]] static int text_width(std::string_view text, int scale = 1);
  static constexpr int kGlyphHeight = 5;

 private:
  [[nodiscard]] std::size_t index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
           static_cast<std::size_t>(x);
  }
  void put(int x, int y, Rgb c, double alpha);

  int width_, height_;
  std::vector<Rgb> pixels_;
};

}  // namespace stavemoor::raster
