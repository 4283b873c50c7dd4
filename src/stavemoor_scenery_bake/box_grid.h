// The rectangles already claimed on one landblock, bucketed by the 24-unit
// cells they cover so that a candidate is tested only against its
// neighbours. A dense landblock accepts over a hundred objects; testing every
// candidate against all of them was the largest single cost of a whole-world
// bake. Answers are exactly those of testing every rectangle in turn.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "stavemoor_scenery_bake/placement.h"

namespace stavemoor::scenery_bake {

// Touching edges count as overlapping; a comparison with NaN never separates.
inline bool separate(const Rect& a, const Rect& b) {
  return a.min_x > b.max_x || b.min_x > a.max_x || a.min_y > b.max_y || b.min_y > a.max_y;
}

class BoxGrid {
 public:
  BoxGrid() {
    // Room for a dense landblock, so that filling it allocates once.
    boxes_.reserve(128);
    links_.reserve(256);
  }

  // Whether `box` is separate from every rectangle added so far.
  bool clear(const Rect& box) const;
  void add(const Rect& box);

 private:
  static constexpr int kCells = 8;  // per side, over 0..192
  struct CellRange {
    int x0, x1, y0, y1;  // inclusive
  };
  struct Link {
    std::uint32_t box;
    std::int32_t next;  // -1 ends a cell's list
  };
  // Cells covered by the box, its coordinates clamped onto the landblock.
  // Clamping and flooring are monotone, so two overlapping boxes always
  // share a cell; a NaN coordinate has no place and is kept aside.
  static bool has_nan(const Rect& box);
  static CellRange cells_of(const Rect& box);
  bool clear_of_all(const Rect& box) const;

  std::vector<Rect> boxes_;
  std::vector<Link> links_;
  std::array<std::int32_t, kCells * kCells> heads_ = filled_heads();
  std::vector<std::uint32_t> unplaced_;  // boxes with a NaN coordinate

  static constexpr std::array<std::int32_t, kCells * kCells> filled_heads() {
    std::array<std::int32_t, kCells * kCells> heads{};
    heads.fill(-1);
    return heads;
  }
};

}  // namespace stavemoor::scenery_bake
