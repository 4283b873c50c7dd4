#include "stavemoor/raster/canvas.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <vector>

namespace stavemoor::raster {
namespace {

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kRed{255, 0, 0};

// The canvas as rows of '#' (painted) and '.' (background), top row first.
std::vector<std::string> rows(const Canvas& canvas) {
  std::vector<std::string> out;
  for (int y = 0; y < canvas.height(); ++y) {
    std::string row;
    for (int x = 0; x < canvas.width(); ++x) row += canvas.at(x, y) == kBlack ? '.' : '#';
    out.push_back(row);
  }
  return out;
}

TEST(CanvasTest, ShapesOutsideTheCanvasAreClippedNotWritten) {
  Canvas canvas(4, 3, kBlack);
  canvas.fill_rect(-5, -5, 2, 10, kRed);
  canvas.fill_disc({100, 100}, 3, kRed);
  canvas.draw_line({-1e9, 1}, {1e9, 1}, kRed);  // too long to be seen: skipped
  const std::array<Point, 3> far{Point{50, 50}, Point{60, 50}, Point{55, 60}};
  canvas.fill_polygon(far, kRed);
  EXPECT_EQ(rows(canvas), (std::vector<std::string>{"##..", "##..", "##.."}));
}

TEST(CanvasTest, PolygonsTakeThePixelsWhoseCentreIsInside) {
  Canvas canvas(5, 5, kBlack);
  // Corners on pixel edges: exactly the pixels from (1, 1) to (2, 3).
  const std::array<Point, 4> square{Point{1, 1}, Point{3, 1}, Point{3, 4}, Point{1, 4}};
  canvas.fill_polygon(square, kRed);
  EXPECT_EQ(rows(canvas), (std::vector<std::string>{".....", ".##..", ".##..", ".##..", "....."}));

  // Even-odd: a star traced twice round its centre leaves the centre empty.
  Canvas star(7, 7, kBlack);
  const std::array<Point, 5> pentagram{Point{3.5, 0}, Point{5.6, 6.5}, Point{0, 2.4}, Point{7, 2.4},
                                       Point{1.4, 6.5}};
  star.fill_polygon(pentagram, kRed);
  EXPECT_EQ(star.at(3, 4), kBlack);
  EXPECT_EQ(star.at(3, 1), kRed);
}

TEST(CanvasTest, DegenerateShapesDrawNothing) {
  Canvas canvas(3, 3, kBlack);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::array<Point, 2> two{Point{0, 0}, Point{3, 3}};
  canvas.fill_polygon(two, kRed);
  const std::array<Point, 3> with_nan{Point{0, 0}, Point{3, 0}, Point{nan, 3}};
  canvas.fill_polygon(with_nan, kRed);
  canvas.draw_line({nan, 0}, {2, 2}, kRed);
  canvas.fill_disc({1, 1}, nan, kRed);
  EXPECT_EQ(rows(canvas), (std::vector<std::string>{"...", "...", "..."}));
}

TEST(CanvasTest, LinesAreUnbrokenAndDiscsRound) {
  Canvas canvas(6, 6, kBlack);
  canvas.draw_line({0.5, 0.5}, {5.5, 3.5}, kRed);
  // One pixel in every column, from end to end, never stepping back.
  int last_y = 0;
  for (int x = 0; x < 6; ++x) {
    int painted = 0, y_at = -1;
    for (int y = 0; y < 6; ++y)
      if (canvas.at(x, y) == kRed) ++painted, y_at = y;
    EXPECT_EQ(painted, 1) << "column " << x;
    EXPECT_GE(y_at, last_y);
    last_y = y_at;
  }
  EXPECT_EQ(canvas.at(0, 0), kRed);
  EXPECT_EQ(canvas.at(5, 3), kRed);

  Canvas disc(5, 5, kBlack);
  disc.fill_disc({2.5, 2.5}, 1, kRed);  // the centre pixel and its four neighbours
  EXPECT_EQ(rows(disc), (std::vector<std::string>{".....", "..#..", ".###.", "..#..", "....."}));
}

TEST(CanvasTest, BlendingAndShadingRoundPerChannelAndClamp) {
  const Rgb under{0, 100, 255}, over{255, 0, 255};
  EXPECT_EQ(blend(under, over, 0), under);
  EXPECT_EQ(blend(under, over, 1), over);
  EXPECT_EQ(blend(under, over, 0.5), (Rgb{128, 50, 255}));
  EXPECT_EQ(shade(Rgb{100, 200, 0}, 1.5), (Rgb{150, 255, 0}));
  EXPECT_EQ(shade(Rgb{100, 200, 0}, -1), (Rgb{0, 0, 0}));
  EXPECT_EQ(css_colour(Rgb{1, 171, 255}), "#01abff");

  Canvas canvas(2, 1, Rgb{0, 0, 0});
  canvas.fill_rect(0, 0, 1, 1, Rgb{200, 100, 50}, 0.5);
  EXPECT_EQ(canvas.at(0, 0), (Rgb{100, 50, 25}));
}

TEST(CanvasTest, TextAdvancesByItsWidth) {
  Canvas canvas(40, 10, kBlack);
  EXPECT_EQ(Canvas::text_width(""), 0);
  const int width = Canvas::text_width("AB1", 2);
  EXPECT_GT(width, 0);
  // The text is as wide as said; the x returned is past the gap after it.
  EXPECT_EQ(canvas.draw_text(3, 1, "AB1", kRed, 2), 3 + width + 2);
  EXPECT_EQ(Canvas::text_width("ab", 1), Canvas::text_width("AB", 1));
  // Something is drawn, and nothing outside the box the width and height give.
  int painted = 0;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 40; ++x)
      if (canvas.at(x, y) == kRed) {
        ++painted;
        EXPECT_TRUE(x >= 3 && x < 3 + width && y >= 1 && y < 1 + Canvas::kGlyphHeight * 2)
            << x << ", " << y;
      }
  EXPECT_GT(painted, 0);
}

}  // namespace
}  // namespace stavemoor::raster
