/*
 * Tells whether a rectangle touches one added earlier, by linking each into a list per cell it
 * covers and walking just the lists under the candidate. Rectangles with a NaN go to a side list
 * that each ordinary query also scans. add performs no overlap test, so clear has to be asked
 * before it.
 */
#include "stavemoor_scenery_bake/box_grid.h"

#include <algorithm>
#include <cmath>

namespace stavemoor::scenery_bake {
namespace {

constexpr float kCellSize = 24.0f;

// The cell index of a coordinate, clamped to the landblock's 0..7.
int cell_index(float v) {
  // The negated form also sends NaN to 0, keeping it from the integer cast.
  if (!(v > 0.0f)) return 0;
  if (!(v < 8.0f * kCellSize)) return 7;
  return static_cast<int>(v / kCellSize);  // 0 <= v / 24 < 8
}

}  // namespace

bool BoxGrid::has_nan(const Rect& box) {
  return std::isnan(box.min_x) || std::isnan(box.min_y) || std::isnan(box.max_x) ||
         std::isnan(box.max_y);
}

BoxGrid::CellRange BoxGrid::cells_of(const Rect& box) {
  // An inverted box (minimum beyond maximum) still overlaps every box that
  // spans it, so it covers the cells between its two values.
  return {cell_index(std::min(box.min_x, box.max_x)), cell_index(std::max(box.min_x, box.max_x)),
          cell_index(std::min(box.min_y, box.max_y)), cell_index(std::max(box.min_y, box.max_y))};
}

bool BoxGrid::clear_of_all(const Rect& box) const {
  for (const Rect& other : boxes_) {
    if (!separate(other, box)) return false;
  }
  return true;
}

bool BoxGrid::clear(const Rect& box) const {
  // NaN comparisons are false, so such a box may touch others anywhere.
  if (has_nan(box)) return clear_of_all(box);
  for (const std::uint32_t i : unplaced_) {
    if (!separate(boxes_[i], box)) return false;
  }
  const CellRange r = cells_of(box);
  for (int y = r.y0; y <= r.y1; ++y) {
    for (int x = r.x0; x <= r.x1; ++x) {
      for (std::int32_t at = heads_[y * kCells + x]; at >= 0; at = links_[at].next) {
        if (!separate(boxes_[links_[at].box], box)) return false;
      }
    }
  }
  return true;
}

void BoxGrid::add(const Rect& box) {
  const auto index = static_cast<std::uint32_t>(boxes_.size());
  boxes_.push_back(box);
  if (has_nan(box)) {
    unplaced_.push_back(index);
    return;
  }
  const CellRange r = cells_of(box);
  for (int y = r.y0; y <= r.y1; ++y) {
    for (int x = r.x0; x <= r.x1; ++x) {
      std::int32_t& head = heads_[y * kCells + x];
      // The new link points at the old head: a box over x 20 to 30, y 0 to 10 adds links to cells
      // 0 and 1.
      links_.push_back({index, head});
      head = static_cast<std::int32_t>(links_.size() - 1);
    }
  }
}

}  // namespace stavemoor::scenery_bake
