// Placement cost on a dense landblock: every vertex draws a busy Scene, most
// objects pass the frequency test, and a few buildings block space. Reported
// per candidate object (each ObjectDesc the engine walks).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "stavemoor/scenery_bake/bake_landblock.h"

namespace {

using ObjectDesc = stavemoor::scenery_bake::SceneObject;
using stavemoor::math::Vector3;
using stavemoor::scenery_bake::LandblockTerrain;
using stavemoor::scenery_bake::MeshLookup;
using stavemoor::scenery_bake::MeshView;
using stavemoor::scenery_bake::Rect;
using stavemoor::scenery_bake::SceneLookup;
using stavemoor::scenery_bake::SceneTables;

// Builds one synthetic landblock from a fixed-seed generator, counts the objects a bake will walk,
// then times whole bakes of it in each mode. In-memory maps answer the Scene and mesh lookups, so
// no archive reading enters the figures. The count comes from one untimed bake during setup,
// through a lookup that tallies what it hands out, and the timed loop's result is divided by it.
constexpr std::uint32_t kLandblockId = 0xA9B40000;
constexpr std::uint32_t kFirstScene = 0x12000100;
constexpr std::uint32_t kFirstModel = 0x01000100;
constexpr int kScenes = 8;
constexpr int kModels = 6;
constexpr int kMeshVertices = 48;

// The seed is fixed, so every run builds the same landblock. Draws share one sequence: adding,
// removing or reordering a call to next() changes all the values after it, and figures from before
// and after no longer compare.
class Lcg {
 public:
  float next(float lo, float hi) {
    state_ = state_ * 1664525u + 1013904223u;
    // Dropping the low 8 bits leaves 24, which a float holds exactly, so the fraction lies in [0,
    // 1). With lo = 0 the result stays below hi, which the casts to an index or a count rely on.
    return lo + (hi - lo) * static_cast<float>(state_ >> 8) / 16777216.0f;
  }

 private:
  std::uint32_t state_ = 2024;
};

class MapScenes : public SceneLookup {
 public:
  std::optional<std::span<const ObjectDesc>> scene_objects(std::uint32_t id) override {
    const auto it = scenes.find(id);
    if (it == scenes.end()) return std::nullopt;
    // The span points into the vector held by the map, so that vector must not change while a bake
    // is using it.
    return std::span<const ObjectDesc>(it->second);
  }
  std::unordered_map<std::uint32_t, std::vector<ObjectDesc>> scenes;
};

class MapMeshes : public MeshLookup {
 public:
  std::optional<MeshView> mesh(std::uint32_t obj_id) override {
    const auto it = meshes.find(obj_id);
    if (it == meshes.end()) return std::nullopt;
    return MeshView{.vertices = it->second, .outline = {}};
  }
  std::unordered_map<std::uint32_t, std::vector<Vector3>> meshes;
};

struct DenseLandblock {
  SceneTables region;
  LandblockTerrain cell;
  MapScenes scenes;
  MapMeshes meshes;
  std::vector<Rect> footprints;
  std::int64_t candidates = 0;  // objects walked per bake
};

DenseLandblock make_dense_landblock() {
  DenseLandblock d;
  Lcg rng;
  for (std::size_t i = 0; i < d.region.land_heights.size(); ++i) {
    d.region.land_heights[i] = static_cast<float>(i) * 2.0f;
  }
  // Every terrain word is set to 0 below, and the only scene type lists all eight Scenes, so every
  // vertex draws from the same eight.
  d.region.terrain_scene_types = {{0}};
  std::vector<std::uint32_t> scene_ids;
  for (int s = 0; s < kScenes; ++s) scene_ids.push_back(kFirstScene + s);
  d.region.scene_types.emplace({scene_ids});

  for (int s = 0; s < kScenes; ++s) {
    std::vector<ObjectDesc>& objects = d.scenes.scenes[kFirstScene + s];
    // The cast truncates next(0, 11) to 0..10, giving 10 to 20 objects a Scene.
    const int count = 10 + static_cast<int>(rng.next(0, 11));
    for (int j = 0; j < count; ++j) {
      ObjectDesc o;
      o.obj_id = kFirstModel + static_cast<std::uint32_t>(rng.next(0, kModels));
      o.anchor_x = rng.next(0, 24);
      o.anchor_y = rng.next(0, 24);
      o.frequency = rng.next(0.9f, 1.0f);
      o.offset_range_x = rng.next(0, 12);
      o.offset_range_y = rng.next(0, 12);
      o.max_rotation = 360;
      // The two scale ranges meet at 0.6, so the minimum cannot exceed the maximum.
      o.min_scale = rng.next(0.3f, 0.6f);
      o.max_scale = rng.next(0.6f, 1.0f);
      o.max_slope = 1.6f;
      objects.push_back(o);
    }
  }
  // Small shrubs and rocks: about a unit across, so many of them fit.
  for (int m = 0; m < kModels; ++m) {
    std::vector<Vector3>& mesh = d.meshes.meshes[kFirstModel + m];
    // The last angle is 47 * 0.13 = 6.11 radians, just short of a full turn, so the vertices ring
    // a circle 1.6 units across before scaling.
    for (int k = 0; k < kMeshVertices; ++k) {
      const float angle = static_cast<float>(k) * 0.13f;
      mesh.push_back({std::cos(angle) * 0.8f, std::sin(angle) * 0.8f, rng.next(0, 3)});
    }
  }
  for (std::size_t i = 0; i < d.cell.terrain.size(); ++i) {
    d.cell.terrain[i] = 0;
    d.cell.height[i] = static_cast<std::uint8_t>(rng.next(0, 40));
  }
  d.footprints = {{20, 20, 44, 40}, {100, 60, 130, 90}, {150, 150, 170, 185}};

  // Count the candidates the engine will walk: one Scene per vertex.
  struct CountingScenes : SceneLookup {
    MapScenes* inner;
    std::int64_t objects = 0;
    std::optional<std::span<const ObjectDesc>> scene_objects(std::uint32_t id) override {
      auto r = inner->scene_objects(id);
      // An unknown id adds nothing. The tally equals the objects walked only while the bake looks
      // a Scene up once for each vertex that uses it.
      if (r) objects += static_cast<std::int64_t>(r->size());
      return r;
    }
  } counter;
  counter.inner = &d.scenes;
  // Only the Scene lookups are counted here; the placements are not needed.
  static_cast<void>(stavemoor::scenery_bake::bake_landblock_impl(
      d.region, d.cell, kLandblockId, counter, d.meshes, d.footprints,
      stavemoor::scenery_bake::BakeMode::kAceCompat));
  // Counted in ace-compat mode, and used as the divisor for the strict run as well.
  d.candidates = counter.objects;
  return d;
}

void BM_BakeDenseLandblock(benchmark::State& state) {
  DenseLandblock d = make_dense_landblock();
  const bool strict = state.range(0) != 0;
  std::size_t placed = 0;
  for (auto _ : state) {
    auto placements = stavemoor::scenery_bake::bake_landblock_impl(
        d.region, d.cell, kLandblockId, d.scenes, d.meshes, d.footprints,
        strict ? stavemoor::scenery_bake::BakeMode::kStrict
               : stavemoor::scenery_bake::BakeMode::kAceCompat);
    // Each iteration bakes the same input, so the last size stands for all of them.
    placed = placements.size();
    benchmark::DoNotOptimize(placements.data());
  }
  state.SetLabel(strict ? "strict" : "ace-compat");
  state.counters["candidates"] = static_cast<double>(d.candidates);
  state.counters["placed"] = static_cast<double>(placed);
  // The invariant rate is candidates times iterations over elapsed time, and kInvert turns it into
  // seconds per candidate: 2 ms a bake over 1000 candidates shows as 2 us.
  state.counters["time_per_candidate"] = benchmark::Counter(
      static_cast<double>(d.candidates),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BakeDenseLandblock)->Arg(0)->Arg(1);

}  // namespace
