#include "stavemoor_scenery_bake/claimed_rects.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace stavemoor::scenery_bake {

#if defined(__SSE2__)
// cmpgt is false for NaN exactly like the scalar comparison, so a lane is
// separate exactly when separate() says so.
bool ClaimedRects::clear(const Rect& box) const {
  const __m128 min_x = _mm_set1_ps(box.min_x), min_y = _mm_set1_ps(box.min_y);
  const __m128 max_x = _mm_set1_ps(box.max_x), max_y = _mm_set1_ps(box.max_y);
  std::size_t left = count_;
  for (const Group& g : groups_) {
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
bool ClaimedRects::clear(const Rect& box) const {
  for (std::size_t i = 0; i < count_; ++i) {
    const Group& g = groups_[i / 4];
    const std::size_t lane = i % 4;
    if (!separate({g.min_x[lane], g.min_y[lane], g.max_x[lane], g.max_y[lane]}, box)) return false;
  }
  return true;
}
#endif

void ClaimedRects::add(const Rect& box) {
  const std::size_t lane = count_ % 4;
  if (lane == 0) groups_.emplace_back();
  Group& g = groups_.back();
  g.min_x[lane] = box.min_x;
  g.min_y[lane] = box.min_y;
  g.max_x[lane] = box.max_x;
  g.max_y[lane] = box.max_y;
  ++count_;
}

}  // namespace stavemoor::scenery_bake
