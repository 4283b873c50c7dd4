// The rectangles already claimed on one landblock. A dense landblock accepts
// over a hundred objects, and every candidate is tested against the
// rectangles claimed before it. They are kept as columns of four, so one step
// tests a candidate against four of them without a branch per rectangle: on
// a whole world this beat bucketing them by 24-unit cells, whose lists cost
// more to walk than the tests they saved. Past kGridFrom rectangles (only
// crafted Scenes get there) a uniform grid over the landblock takes over, so
// that a landblock of a hundred thousand objects stays near linear. Answers
// are exactly those of testing every rectangle in turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "stavemoor/scenery_bake/placement.h"

namespace stavemoor::scenery_bake {

// Touching edges count as overlapping; a comparison with NaN never separates.
inline bool separate(const Rect& a, const Rect& b) {
  return a.min_x > b.max_x || b.min_x > a.max_x || a.min_y > b.max_y || b.min_y > a.max_y;
}

class ClaimedRects {
 public:
  // bench/claimed_rects_bench.cc puts the grid ahead from about 128
  // rectangles; ordinary landblocks accept fewer than 150 and keep the flat
  // scan, sparing them the grid's 64 KiB of cell heads.
  static constexpr std::size_t kGridFrom = 256;

  explicit ClaimedRects(std::size_t grid_from = kGridFrom) : grid_from_(grid_from) {
    // Room for a dense landblock, so that filling it allocates once.
    flat_.groups.reserve(32);
  }

  // Whether `box` is separate from every rectangle added so far.
  bool clear(const Rect& box) const;
  void add(const Rect& box);

 private:
  // Four rectangles, coordinate by coordinate; lanes past count_ are unused.
  struct alignas(16) Group {
    float min_x[4], min_y[4], max_x[4], max_y[4];
  };
  // Rectangles claimed while the grid was off, and the grid's oversized ones.
  struct Columns {
    std::vector<Group> groups;
    std::size_t count = 0;
    bool clear(const Rect& box) const;
    void add(const Rect& box);
  };
  // The cells a rectangle may share a point with, as inclusive index ranges.
  struct CellSpan {
    std::uint32_t first_x, last_x, first_y, last_y;
    std::size_t cells() const { return std::size_t{last_x - first_x + 1} * (last_y - first_y + 1); }
  };
  struct CellEntry {
    Rect box;
    std::uint32_t next;  // index + 1 of the next entry of the cell, 0 at the end
  };
  static CellSpan span_of(const Rect& box);
  void add_to_grid(const Rect& box);
  bool grid_clear(const Rect& box) const;

  std::size_t grid_from_;
  Columns flat_;                      // everything until the grid starts, then nothing
  Columns large_;                     // once it has, rectangles spanning too many cells
  std::vector<std::uint32_t> heads_;  // per cell, index + 1 of its last entry
  std::vector<CellEntry> entries_;
};

}  // namespace stavemoor::scenery_bake
