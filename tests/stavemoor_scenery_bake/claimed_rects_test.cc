// The claimed rectangles answer exactly as testing every rectangle in turn,
// wherever they lie: inside, across or outside the landblock, touching,
// inverted, infinite or NaN, in every lane of a group of four, before and
// after the grid takes over.
#include "claimed_rects.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace stavemoor::scenery_bake {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

bool clear_by_scan(const std::vector<Rect>& claimed, const Rect& box) {
  for (const Rect& other : claimed)
    if (!separate(other, box)) return false;
  return true;
}

class Lcg {
 public:
  explicit Lcg(std::uint32_t seed) : state_(seed) {}
  std::uint32_t next() { return state_ = state_ * 1664525u + 1013904223u; }
  float coordinate() {
    // Mostly on the landblock, some beyond it, a few on cell borders and special values.
    switch (next() % 16) {
      case 0:
        return static_cast<float>(next() % 9) * 24.0f;
      case 1:
        return -50.0f + static_cast<float>(next() % 300);
      case 2:
        return (next() & 1) ? kInf : -kInf;
      case 3:
        return (next() % 4 == 0) ? kNaN : 1e30f;
      default:
        return static_cast<float>(next() >> 8) / 16777216.0f * 192.0f;
    }
  }
  // `step` sets the size: 0.5 gives up to 20 units, 0.03125 packs a landblock densely.
  Rect box(float step = 0.5f) {
    const float x = coordinate(), y = coordinate();
    const float w = static_cast<float>(next() % 40) * step,
                h = static_cast<float>(next() % 40) * step;
    Rect r{x, y, x + w, y + h};
    if (next() % 20 == 0) std::swap(r.min_x, r.max_x);     // inverted
    if (next() % 20 == 0) r = {kInf, kInf, -kInf, -kInf};  // a mesh of NaN vertices only
    return r;
  }

 private:
  std::uint32_t state_;
};

// Flat columns alone, the grid from the start, and the switch part-way.
TEST(ClaimedRectsTest, AgreesWithTestingEveryRectangle) {
  for (const std::size_t grid_from : {ClaimedRects::kGridFrom, std::size_t{0}, std::size_t{37}})
    for (std::uint32_t seed = 1; seed <= 200; ++seed) {
      SCOPED_TRACE(testing::Message() << "grid from " << grid_from << ", seed " << seed);
      Lcg rng(seed);
      ClaimedRects rects(grid_from);
      std::vector<Rect> claimed;
      for (int i = 0; i < 150; ++i) {
        const Rect box = rng.box();
        const bool expected = clear_by_scan(claimed, box);
        ASSERT_EQ(rects.clear(box), expected)
            << box.min_x << " " << box.min_y << " " << box.max_x << " " << box.max_y;
        if (expected) {
          rects.add(box);
          claimed.push_back(box);
        }
      }
    }
}

// Thousands of small boxes accepted, so that the grid's cells fill up.
TEST(ClaimedRectsTest, DenseLandblockAgreesWithTestingEveryRectangle) {
  Lcg rng(7);
  ClaimedRects rects;
  std::vector<Rect> claimed;
  for (int i = 0; i < 6000; ++i) {
    const Rect box = rng.box(0.03125f);
    const bool expected = clear_by_scan(claimed, box);
    ASSERT_EQ(rects.clear(box), expected) << i;
    if (expected) {
      rects.add(box);
      claimed.push_back(box);
    }
  }
  EXPECT_GT(claimed.size(), 2 * ClaimedRects::kGridFrom);
}

TEST(ClaimedRectsTest, UnusedLanesClaimNothing) {
  ClaimedRects rects;
  EXPECT_TRUE(rects.clear({0, 0, 0, 0}));
  for (int i = 1; i <= 5; ++i) {
    rects.add({100.0f * i, 100.0f, 100.0f * i + 1, 101.0f});
    EXPECT_TRUE(rects.clear({0, 0, 0, 0})) << i;
    EXPECT_FALSE(rects.clear({100.0f * i, 100.0f, 100.0f * i, 100.0f})) << i;
  }
}

TEST(ClaimedRectsTest, TouchingEdgesOverlap) {
  ClaimedRects rects;
  rects.add({20.0f, 20.0f, 24.0f, 24.0f});
  EXPECT_FALSE(rects.clear({24.0f, 24.0f, 30.0f, 30.0f}));
  EXPECT_TRUE(rects.clear({24.001f, 0.0f, 30.0f, 30.0f}));
  rects.add({-kInf, 100.0f, kInf, 101.0f});  // spans every column
  EXPECT_FALSE(rects.clear({500.0f, 100.5f, 600.0f, 100.5f}));
}

}  // namespace
}  // namespace stavemoor::scenery_bake
