// The glb of landblocks built from a generated world's archives (the retail
// one of scripts/bench-world.sh, made by scenery-worldgen --size retail):
// each iteration opens the archives afresh (cold caches, warm page cache),
// bakes the landblocks with the engine and builds the whole file in memory.
// Reports the file's size. Targets: one landblock <= 50 ms, 16 x 16 <= 2 s.
//
//   GLB_BENCH_WORLD=out/bench-export/world-retail glb_export_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "stavemoor/baker/baker.h"
#include "stavemoor/export/gltf_scene.h"

namespace {

using namespace stavemoor;

// In the retail world of seed 1: the landblock with the most placements
// (143) of 0x6060..0x8F8F, and a 16 x 16 rectangle of 14089.
constexpr std::uint16_t kDensest = 0x898C;
constexpr std::uint16_t kCorner = 0x8080;

std::string world() {
  const char* dir = std::getenv("GLB_BENCH_WORLD");
  return dir != nullptr ? dir : "out/bench-export/world-retail";
}

void build(benchmark::State& state, std::uint16_t corner, int side, bool instancing) {
  exports::GltfScene scene;
  scene.landblocks.clear();
  for (int x = 0; x < side; ++x)
    for (int y = 0; y < side; ++y)
      scene.landblocks.push_back(static_cast<std::uint16_t>(corner + (x << 8) + y));
  scene.instancing = instancing;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto baker = baker::Baker::open(world());
    if (!baker) {
      state.SkipWithError(("open " + world() + ": " + baker.error().message()).c_str());
      return;
    }
    auto glb = exports::build_glb(*baker, scene);
    if (!glb) {
      state.SkipWithError(glb.error().message().c_str());
      return;
    }
    bytes = glb->size();
    benchmark::DoNotOptimize(glb->data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["landblocks"] = side * side;
}

// The floor of every cold figure: the archives opened and the Region decoded.
void BM_OpenArchives(benchmark::State& state) {
  for (auto _ : state) {
    auto baker = baker::Baker::open(world());
    if (!baker) {
      state.SkipWithError(("open " + world() + ": " + baker.error().message()).c_str());
      return;
    }
    benchmark::DoNotOptimize(&*baker);
  }
}

void BM_GlbOneLandblockCold(benchmark::State& state) { build(state, kDensest, 1, false); }
void BM_GlbRectangle16Cold(benchmark::State& state) { build(state, kCorner, 16, false); }
void BM_GlbRectangle16InstancedCold(benchmark::State& state) { build(state, kCorner, 16, true); }

BENCHMARK(BM_OpenArchives)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlbOneLandblockCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlbRectangle16Cold)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GlbRectangle16InstancedCold)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
