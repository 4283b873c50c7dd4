#include "claimed_rects.h"

#include <cmath>
#include <limits>
#include <utility>

#include "stavemoor/scenery_bake/terrain.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace stavemoor::scenery_bake {
namespace {

// 128 × 128 cells of 1.5 units over the 192-unit landblock; rectangles beyond
// it fall into the border cells.
constexpr std::uint32_t kCells = 128;
constexpr float kCellsPerUnit = static_cast<float>(kCells) / kLandblockSide;
// A rectangle over more cells than this is tested against every candidate.
constexpr std::size_t kMaxCellsPerRect = 64;

// Monotone in v, so rectangles sharing a point have cell ranges sharing a cell.
std::uint32_t cell_of(float v) {
  const float t = v * kCellsPerUnit;
  if (!(t > 0.0f)) return 0;
  if (!(t < static_cast<float>(kCells))) return kCells - 1;
  return static_cast<std::uint32_t>(t);
}

// A NaN bound never separates, exactly as an infinite one on its side; an
// inverted rectangle can only meet boxes that cover the span between its bounds.
std::pair<float, float> bounds(float lo, float hi) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  if (std::isnan(lo)) lo = -kInf;
  if (std::isnan(hi)) hi = kInf;
  if (lo > hi) std::swap(lo, hi);
  return {lo, hi};
}

}  // namespace

#if defined(__SSE2__)
// cmpgt is false for NaN exactly like the scalar comparison, so a lane is
// separate exactly when separate() says so.
bool ClaimedRects::Columns::clear(const Rect& box) const {
  const __m128 min_x = _mm_set1_ps(box.min_x), min_y = _mm_set1_ps(box.min_y);
  const __m128 max_x = _mm_set1_ps(box.max_x), max_y = _mm_set1_ps(box.max_y);
  std::size_t left = count;
  for (const Group& g : groups) {
    const __m128 apart_x = _mm_or_ps(_mm_cmpgt_ps(_mm_load_ps(g.min_x), max_x),
                                     _mm_cmpgt_ps(min_x, _mm_load_ps(g.max_x)));
    const __m128 apart_y = _mm_or_ps(_mm_cmpgt_ps(_mm_load_ps(g.min_y), max_y),
                                     _mm_cmpgt_ps(min_y, _mm_load_ps(g.max_y)));
    const int used = left >= 4 ? 0xF : (1 << left) - 1;
    if ((~_mm_movemask_ps(_mm_or_ps(apart_x, apart_y)) & used) != 0) return false;
    left = left >= 4 ? left - 4 : 0;
  }
  return true;
}
#else
bool ClaimedRects::Columns::clear(const Rect& box) const {
  for (std::size_t i = 0; i < count; ++i) {
    const Group& g = groups[i / 4];
    const std::size_t lane = i % 4;
    if (!separate({g.min_x[lane], g.min_y[lane], g.max_x[lane], g.max_y[lane]}, box)) return false;
  }
  return true;
}
#endif

void ClaimedRects::Columns::add(const Rect& box) {
  const std::size_t lane = count % 4;
  if (lane == 0) groups.emplace_back();
  Group& g = groups.back();
  g.min_x[lane] = box.min_x;
  g.min_y[lane] = box.min_y;
  g.max_x[lane] = box.max_x;
  g.max_y[lane] = box.max_y;
  ++count;
}

ClaimedRects::CellSpan ClaimedRects::span_of(const Rect& box) {
  const auto [lo_x, hi_x] = bounds(box.min_x, box.max_x);
  const auto [lo_y, hi_y] = bounds(box.min_y, box.max_y);
  return {cell_of(lo_x), cell_of(hi_x), cell_of(lo_y), cell_of(hi_y)};
}

void ClaimedRects::add_to_grid(const Rect& box) {
  const CellSpan span = span_of(box);
  if (span.cells() > kMaxCellsPerRect) {
    large_.add(box);
    return;
  }
  for (std::uint32_t x = span.first_x; x <= span.last_x; ++x) {
    for (std::uint32_t y = span.first_y; y <= span.last_y; ++y) {
      std::uint32_t& head = heads_[x * kCells + y];
      entries_.push_back({box, head});
      head = static_cast<std::uint32_t>(entries_.size());
    }
  }
}

bool ClaimedRects::grid_clear(const Rect& box) const {
  const CellSpan span = span_of(box);
  if (span.cells() > entries_.size()) {  // a box over much of the landblock
    for (const CellEntry& entry : entries_)
      if (!separate(entry.box, box)) return false;
    return true;
  }
  for (std::uint32_t x = span.first_x; x <= span.last_x; ++x) {
    for (std::uint32_t y = span.first_y; y <= span.last_y; ++y) {
      for (std::uint32_t e = heads_[x * kCells + y]; e != 0; e = entries_[e - 1].next)
        if (!separate(entries_[e - 1].box, box)) return false;
    }
  }
  return true;
}

bool ClaimedRects::clear(const Rect& box) const {
  if (!flat_.clear(box)) return false;
  if (heads_.empty()) return true;
  return large_.clear(box) && grid_clear(box);
}

void ClaimedRects::add(const Rect& box) {
  if (heads_.empty()) {
    if (flat_.count < grid_from_) {
      flat_.add(box);
      return;
    }
    heads_.assign(std::size_t{kCells} * kCells, 0);
    for (std::size_t i = 0; i < flat_.count; ++i) {
      const Group& g = flat_.groups[i / 4];
      const std::size_t lane = i % 4;
      add_to_grid({g.min_x[lane], g.min_y[lane], g.max_x[lane], g.max_y[lane]});
    }
    flat_ = {};
  }
  add_to_grid(box);
}

}  // namespace stavemoor::scenery_bake
