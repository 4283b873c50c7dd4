/*
 * Draws filled and outlined shapes and small bitmap text into an in-memory grid of RGB pixels.
 * Pixel writes pass through put, which drops coordinates off the canvas and blends when alpha is
 * below 1; the shape methods reduce their geometry to pixel ranges or steps and call it. Filled
 * polygons and discs test pixel centres, at x + 0.5 and y + 0.5, while lines floor their sample
 * points. Text becomes small rectangles taken from a fixed glyph table. Later drawing covers or
 * mixes with earlier drawing, so call order decides what shows.
 */
#include "stavemoor/raster/canvas.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace stavemoor::raster {
namespace {

struct Glyph {
  char c;
  std::array<const char*, 5> rows;  // '#' marks a pixel
};

// Enough for labels, numbers, ids and names.
constexpr Glyph kGlyphs[] = {
    {'0', {"###", "#.#", "#.#", "#.#", "###"}}, {'1', {".#.", "##.", ".#.", ".#.", "###"}},
    {'2', {"##.", "..#", ".#.", "#..", "###"}}, {'3', {"##.", "..#", ".#.", "..#", "##."}},
    {'4', {"#.#", "#.#", "###", "..#", "..#"}}, {'5', {"###", "#..", "##.", "..#", "##."}},
    {'6', {".##", "#..", "###", "#.#", "###"}}, {'7', {"###", "..#", ".#.", ".#.", ".#."}},
    {'8', {"###", "#.#", "###", "#.#", "###"}}, {'9', {"###", "#.#", "###", "..#", "##."}},
    {'A', {".#.", "#.#", "###", "#.#", "#.#"}}, {'B', {"##.", "#.#", "##.", "#.#", "##."}},
    {'C', {".##", "#..", "#..", "#..", ".##"}}, {'D', {"##.", "#.#", "#.#", "#.#", "##."}},
    {'E', {"###", "#..", "##.", "#..", "###"}}, {'F', {"###", "#..", "##.", "#..", "#.."}},
    {'G', {".##", "#..", "#.#", "#.#", ".##"}}, {'H', {"#.#", "#.#", "###", "#.#", "#.#"}},
    {'I', {"###", ".#.", ".#.", ".#.", "###"}}, {'J', {"..#", "..#", "..#", "#.#", ".#."}},
    {'K', {"#.#", "#.#", "##.", "#.#", "#.#"}}, {'L', {"#..", "#..", "#..", "#..", "###"}},
    {'M', {"#.#", "###", "###", "#.#", "#.#"}}, {'N', {"##.", "#.#", "#.#", "#.#", "#.#"}},
    {'O', {".#.", "#.#", "#.#", "#.#", ".#."}}, {'P', {"##.", "#.#", "##.", "#..", "#.."}},
    {'Q', {".#.", "#.#", "#.#", "##.", ".##"}}, {'R', {"##.", "#.#", "##.", "#.#", "#.#"}},
    {'S', {".##", "#..", ".#.", "..#", "##."}}, {'T', {"###", ".#.", ".#.", ".#.", ".#."}},
    {'U', {"#.#", "#.#", "#.#", "#.#", "###"}}, {'V', {"#.#", "#.#", "#.#", "#.#", ".#."}},
    {'W', {"#.#", "#.#", "###", "###", "#.#"}}, {'X', {"#.#", "#.#", ".#.", "#.#", "#.#"}},
    {'Y', {"#.#", "#.#", ".#.", ".#.", ".#."}}, {'Z', {"###", "..#", ".#.", "#..", "###"}},
    {'.', {"...", "...", "...", "...", ".#."}}, {',', {"...", "...", "...", ".#.", "#.."}},
    {':', {"...", ".#.", "...", ".#.", "..."}}, {'-', {"...", "...", "###", "...", "..."}},
    {'+', {"...", ".#.", "###", ".#.", "..."}}, {'/', {"..#", "..#", ".#.", "#..", "#.."}},
    {'(', {".#.", "#..", "#..", "#..", ".#."}}, {')', {".#.", "..#", "..#", "..#", ".#."}},
    {'%', {"#.#", "..#", ".#.", "#..", "#.#"}}, {'_', {"...", "...", "...", "...", "###"}},
    {'=', {"...", "###", "...", "###", "..."}}, {'?', {"##.", "..#", ".#.", "...", ".#."}},
    {'x', {"...", "#.#", ".#.", "#.#", "..."}}, {'\'', {".#.", ".#.", "...", "...", "..."}},
    {' ', {"...", "...", "...", "...", "..."}},
};

// An exact match comes first, so 'x' gets its own glyph while 'a' falls through to 'A'. Any other
// byte yields '?', which therefore has to stay in the table: the last line dereferences it
// unchecked.
const Glyph& glyph_of(char c) {
  for (const Glyph& g : kGlyphs)
    if (g.c == c) return g;
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const Glyph* unknown = nullptr;
  for (const Glyph& g : kGlyphs) {
    if (g.c == c) return g;
    if (g.c == '?') unknown = &g;
  }
  return *unknown;
}

bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// A coordinate as a pixel index, held where the conversion is defined; the
// clipping that follows treats every value beyond the canvas alike.
int to_index(double v) { return static_cast<int>(std::clamp(v, -1e6, 1e6)); }

// Rounds to nearest, then clamps before narrowing, so 300 becomes 255 instead of wrapping to 44.
std::uint8_t channel(double v) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

std::string css_colour(Rgb c) { return fmt::format("#{:02x}{:02x}{:02x}", c.r, c.g, c.b); }

// Alpha 0 keeps `under` and 1 gives `over`: 100 under 200 at 0.25 is 100 + 100 * 0.25 = 125.
Rgb blend(Rgb under, Rgb over, double alpha) {
  const auto mix = [alpha](std::uint8_t u, std::uint8_t o) { return channel(u + (o - u) * alpha); };
  return {mix(under.r, over.r), mix(under.g, over.g), mix(under.b, over.b)};
}

Rgb shade(Rgb c, double factor) {
  return {channel(c.r * factor), channel(c.g * factor), channel(c.b * factor)};
}

// A negative size becomes 0 and gives an empty canvas. The pixel count reads width_ and height_,
// so both must be declared before pixels_ in the class.
Canvas::Canvas(int width, int height, Rgb background)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), background) {}

void Canvas::set(int x, int y, Rgb c) { put(x, y, c, 1); }

void Canvas::put(int x, int y, Rgb c, double alpha) {
  // The shape methods rely on this check, so it must stay ahead of the index calculation.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  Rgb& p = pixels_[index(x, y)];
  p = alpha >= 1 ? c : blend(p, c, alpha);
}

// x1 and y1 are exclusive, so x0 = 2, x1 = 5 paints columns 2 to 4. Clipping before the loops
// keeps a huge rectangle from costing more than the canvas area.
void Canvas::fill_rect(int x0, int y0, int x1, int y1, Rgb c, double alpha) {
  x0 = std::max(x0, 0), y0 = std::max(y0, 0);
  x1 = std::min(x1, width_), y1 = std::min(y1, height_);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) put(x, y, c, alpha);
}

void Canvas::outline_rect(int x0, int y0, int x1, int y1, Rgb c) {
  fill_rect(x0, y0, x1, y0 + 1, c);
  fill_rect(x0, y1 - 1, x1, y1, c);
  fill_rect(x0, y0, x0 + 1, y1, c);
  fill_rect(x1 - 1, y0, x1, y1, c);
}

// Even-odd scan-line fill: a region that the outline encloses twice stays unpainted.
void Canvas::fill_polygon(std::span<const Point> corners, Rgb c, double alpha) {
  if (corners.size() < 3 || !std::all_of(corners.begin(), corners.end(), finite)) return;
  double top = corners[0].y, bottom = corners[0].y;
  for (const Point& p : corners) top = std::min(top, p.y), bottom = std::max(bottom, p.y);
  // Keeps the rows whose centres lie between top and bottom: 2.0 to 5.0 gives rows 2 to 4.
  const int y_first = std::max(0, to_index(std::ceil(top - 0.5)));
  const int y_last = std::min(height_ - 1, to_index(std::floor(bottom - 0.5)));
  std::vector<double> crossings;
  for (int y = y_first; y <= y_last; ++y) {
    const double cy = y + 0.5;
    crossings.clear();
    // The modulo closes the outline. A horizontal edge never passes the test below, so the
    // division by b.y - a.y cannot be by zero.
    for (std::size_t i = 0; i < corners.size(); ++i) {
      const Point a = corners[i], b = corners[(i + 1) % corners.size()];
      // Half-open in y so a corner on the scan line counts once.
      if ((a.y <= cy) != (b.y <= cy))
        crossings.push_back(a.x + (cy - a.y) / (b.y - a.y) * (b.x - a.x));
    }
    std::sort(crossings.begin(), crossings.end());
    // A closed outline crosses the scan line an even number of times, so sorted neighbours pair up
    // as entry and exit.
    for (std::size_t k = 0; k + 1 < crossings.size(); k += 2) {
      const int x0 = std::max(0, to_index(std::ceil(crossings[k] - 0.5)));
      const int x1 = std::min(width_ - 1, to_index(std::floor(crossings[k + 1] - 0.5)));
      for (int x = x0; x <= x1; ++x) put(x, y, c, alpha);
    }
  }
}

void Canvas::draw_line(Point a, Point b, Rgb c) {
  if (!finite(a) || !finite(b)) return;
  const double dx = b.x - a.x, dy = b.y - a.y;
  // One step per pixel of the longer axis leaves no gaps: (0,0) to (4,1) takes 4 steps and paints
  // (0,0), (1,0), (2,0), (3,0), (4,1).
  const double length = std::ceil(std::max(std::abs(dx), std::abs(dy)));
  // Must precede the cast, since an enormous length would not fit an int.
  if (length > 4.0 * (width_ + height_) + 8) return;  // far outside: nothing to see
  const int steps = static_cast<int>(length);
  for (int i = 0; i <= steps; ++i) {
    // Coinciding ends give zero steps; t = 0 then paints a single pixel without dividing by zero.
    const double t = steps == 0 ? 0 : static_cast<double>(i) / steps;
    put(to_index(std::floor(a.x + dx * t)), to_index(std::floor(a.y + dy * t)), c, 1);
  }
}

void Canvas::outline_polygon(std::span<const Point> corners, Rgb c) {
  for (std::size_t i = 0; i < corners.size(); ++i)
    draw_line(corners[i], corners[(i + 1) % corners.size()], c);
}

void Canvas::fill_disc(Point centre, double radius, Rgb c) {
  if (!finite(centre) || !std::isfinite(radius)) return;
  const int x0 = std::max(0, to_index(std::floor(centre.x - radius)));
  const int x1 = std::min(width_ - 1, to_index(std::ceil(centre.x + radius)));
  const int y0 = std::max(0, to_index(std::floor(centre.y - radius)));
  const int y1 = std::min(height_ - 1, to_index(std::ceil(centre.y + radius)));
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      // Compares squared distances, avoiding a square root. Radius 1 at (5,5) paints the four
      // pixels around that point, each 0.5 away squared.
      const double ex = x + 0.5 - centre.x, ey = y + 0.5 - centre.y;
      if (ex * ex + ey * ey <= radius * radius) put(x, y, c, 1);
    }
}

// Works byte by byte, so a multi-byte UTF-8 character draws one '?' per byte.
int Canvas::draw_text(int x, int y, std::string_view text, Rgb c, int scale) {
  for (const char ch : text) {
    const Glyph& g = glyph_of(ch);
    for (int row = 0; row < kGlyphHeight; ++row)
      for (int col = 0; col < 3; ++col)
        if (g.rows[static_cast<std::size_t>(row)][col] == '#')
          fill_rect(x + col * scale, y + row * scale, x + (col + 1) * scale, y + (row + 1) * scale,
                    c);
    // Three columns of glyph and one of gap.
    x += 4 * scale;
  }
  // The returned x lies past the last gap, ready for more text to follow.
  return x;
}

// Leaves out the trailing gap: "AB" at scale 2 is 2 * 4 * 2 - 2 = 14 wide, while draw_text
// advances by 16.
int Canvas::text_width(std::string_view text, int scale) {
  return text.empty() ? 0 : static_cast<int>(text.size()) * 4 * scale - scale;
}

}  // namespace stavemoor::raster
