// The overlap test at N claimed rectangles, by flat scan alone and through the
// grid: where the grid starts paying sets ClaimedRects::kGridFrom. The
// rectangles lie on a jittered lattice over the landblock, each a third of
// its spacing wide like a dense Scene's objects; queries of the same size
// fall anywhere, so some stop at an early overlap and some scan everything.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "claimed_rects.h"

namespace {

using stavemoor::scenery_bake::ClaimedRects;
using stavemoor::scenery_bake::Rect;

class Lcg {
 public:
  float unit() {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<float>(state_ >> 8) / 16777216.0f;
  }

 private:
  std::uint32_t state_ = 12345;
};

void BM_ClaimedRects(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const bool grid = state.range(1) != 0;
  const auto side = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(count))));
  const float spacing = 192.0f / static_cast<float>(side), width = spacing / 3;
  Lcg rng;
  ClaimedRects rects(grid ? 0 : std::numeric_limits<std::size_t>::max());
  for (std::size_t i = 0; i < count; ++i) {
    const float x = static_cast<float>(i % side) * spacing + rng.unit() * width;
    const float y = static_cast<float>(i / side) * spacing + rng.unit() * width;
    rects.add({x, y, x + width, y + width});
  }
  std::vector<Rect> queries(4096);
  for (Rect& q : queries) {
    const float x = rng.unit() * 192.0f, y = rng.unit() * 192.0f;
    q = {x, y, x + width, y + width};
  }
  std::size_t i = 0, clear = 0;
  for (auto _ : state) {
    clear += rects.clear(queries[i++ % queries.size()]);
    benchmark::DoNotOptimize(clear);
  }
  state.counters["clear_share"] = static_cast<double>(clear) / static_cast<double>(i);
}
BENCHMARK(BM_ClaimedRects)
    ->ArgsProduct({{16, 64, 128, 256, 512, 1024, 4096, 16384, 165000}, {0, 1}})
    ->ArgNames({"rects", "grid"});

}  // namespace
