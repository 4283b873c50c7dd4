// The rectangles already claimed on one landblock. A dense landblock accepts
// over a hundred objects, and every candidate is tested against the
// rectangles claimed before it. They are kept as columns of four, so one step
// tests a candidate against four of them without a branch per rectangle: on
// a whole world this beat bucketing them by 24-unit cells, whose lists cost
// more to walk than the tests they saved. Answers are exactly those of
// testing every rectangle in turn.
#pragma once

#include <cstddef>
#include <vector>

#include "stavemoor/scenery_bake/placement.h"

namespace stavemoor::scenery_bake {

// Touching edges count as overlapping; a comparison with NaN never separates.
inline bool separate(const Rect& a, const Rect& b) {
  return a.min_x > b.max_x || b.min_x > a.max_x || a.min_y > b.max_y || b.min_y > a.max_y;
}

class ClaimedRects {
 public:
  ClaimedRects() {
    // Room for a dense landblock, so that filling it allocates once.
    groups_.reserve(32);
  }

  // Whether `box` is separate from every rectangle added so far.
  bool clear(const Rect& box) const;
  void add(const Rect& box);

 private:
  // Four rectangles, coordinate by coordinate; lanes past count_ are unused.
  struct alignas(16) Group {
    float min_x[4], min_y[4], max_x[4], max_y[4];
  };
  std::vector<Group> groups_;
  std::size_t count_ = 0;
};

}  // namespace stavemoor::scenery_bake
