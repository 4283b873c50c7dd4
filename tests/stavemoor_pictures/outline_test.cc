/*
 * Checks how a mesh's vertices become an outline on the ground and how that outline is put in
 * place. Small hand-made meshes go through plan_outline, and the points that come back are
 * compared exactly, start and order included. The placed points get a tolerance instead, because
 * the sine and cosine of the turn are rounded.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "stavemoor/pictures/landblock_view.h"

namespace stavemoor::pictures {
namespace {

std::vector<math::Vector3> vertices(std::initializer_list<std::array<float, 2>> xy) {
  std::vector<math::Vector3> out;
  float z = 0;
  for (const auto& [x, y] : xy) out.push_back({x, y, z += 1});  // heights play no part
  return out;
}

bool same(const std::vector<Point>& got, const std::vector<Point>& want) {
  if (got.size() != want.size()) return false;
  for (std::size_t i = 0; i < got.size(); ++i)
    if (got[i].x != want[i].x || got[i].y != want[i].y) return false;
  return true;
}

TEST(OutlineTest, HullDropsInnerDuplicateAndCollinearPointsCounterClockwise) {
  const auto hull = plan_outline(
      vertices({{1, 1}, {0, 0}, {2, 0}, {2, 2}, {0, 2}, {1, 0}, {0, 0}, {1, 1}, {0.5, 1.5}}));
  EXPECT_TRUE(same(hull, {{0, 0}, {2, 0}, {2, 2}, {0, 2}}));
  double area = 0;  // positive: counter-clockwise in x east, y north
  // Shoelace sum: the edges of the 2 x 2 square add 0, 4, 4 and 0, so twice the area is 8. A
  // clockwise hull would give -8.
  for (std::size_t i = 0; i < hull.size(); ++i) {
    const Point a = hull[i], b = hull[(i + 1) % hull.size()];
    area += a.x * b.y - b.x * a.y;
  }
  EXPECT_EQ(area / 2, 4);
}

TEST(OutlineTest, DegenerateMeshesGiveWhatTheyHave) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(plan_outline({}).empty());
  EXPECT_TRUE(same(plan_outline(vertices({{3, 4}, {3, 4}})), {{3, 4}}));
  EXPECT_TRUE(same(plan_outline(vertices({{nan, 1}, {1, 1}, {2, 2}})), {{1, 1}, {2, 2}}));
  // All on one line: the two ends, whichever way round.
  const auto line = plan_outline(vertices({{0, 0}, {1, 1}, {2, 2}, {3, 3}}));
  ASSERT_EQ(line.size(), 2u);
  EXPECT_EQ(std::abs(line[0].x - line[1].x), 3);
}

TEST(OutlineTest, PlacedOutlineIsTurnedScaledAndMoved) {
  const std::vector<Point> hull{{1, 0}, {0, 1}};
  const auto placed = place_outline(hull, std::acos(-1.0) / 2, 2, 10, 20);  // a quarter turn
  ASSERT_EQ(placed.size(), 2u);
  // (1, 0) turns to (0, 1), doubles to (0, 2) and moves to (10, 22). The shift comes last, so it
  // is neither turned nor scaled.
  EXPECT_NEAR(placed[0].x, 10, 1e-12);
  EXPECT_NEAR(placed[0].y, 22, 1e-12);
  EXPECT_NEAR(placed[1].x, 8, 1e-12);
  EXPECT_NEAR(placed[1].y, 20, 1e-12);
}

}  // namespace
}  // namespace stavemoor::pictures
