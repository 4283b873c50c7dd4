#include <gtest/gtest.h>

#include "stavemoor/pictures/ground.h"

namespace stavemoor::pictures {
namespace {

TEST(HillshadeTest, FlatGroundKeepsItsColourAndTheLightComesFromTheNorthWest) {
  EXPECT_EQ(hillshade(0, 0), 1);
  // A slope rising to the east faces west; one rising to the north faces south.
  const double facing_north_west = hillshade(0.3, -0.3);
  const double facing_south_east = hillshade(-0.3, 0.3);
  EXPECT_GT(facing_north_west, 1);
  EXPECT_LT(facing_south_east, 1);
  EXPECT_GT(hillshade(0.3, 0), hillshade(-0.3, 0));  // west-facing over east-facing
  EXPECT_GT(hillshade(0, -0.3), hillshade(0, 0.3));  // north-facing over south-facing
}

TEST(HillshadeTest, SymmetricAboutTheLightAndBoundedOnCliffs) {
  // Mirrored across the north-west axis, a slope is lit alike.
  const double slopes[][2] = {{0.1, 0.4}, {-2, 0.5}, {3, -3}, {0.7, 0.7}};
  for (const auto& s : slopes) EXPECT_EQ(hillshade(s[0], s[1]), hillshade(-s[1], -s[0]));
  // Steeper toward the light is brighter up to the slope that faces it;
  // cliffs keep some colour either way.
  EXPECT_LT(hillshade(0.1, -0.1), hillshade(0.2, -0.2));
  EXPECT_EQ(hillshade(1, -1), 1.35);
  for (const double rise : {5.0, 1e3, 1e12}) {
    EXPECT_GT(hillshade(rise, -rise), 1);
    EXPECT_LE(hillshade(rise, -rise), 1.35);
    EXPECT_EQ(hillshade(-rise, rise), 0.35);
  }
}

}  // namespace
}  // namespace stavemoor::pictures
