#include "stavemoor/scenery_bake/bake_landblock.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "claimed_rects.h"
#include "scenery_hash.h"
#include "stavemoor/common/float_convert.h"
#include "stavemoor/common/version.h"
#include "stavemoor/scenery_bake/height.h"
#include "stavemoor/scenery_bake/mesh_outline.h"
#include "stavemoor/scenery_bake/placement_observer.h"

namespace stavemoor::scenery_bake {
namespace {

namespace hash = scenery_hash;

constexpr float kCellSize = 24.0f;
constexpr std::size_t kTypicalMostPlacements = 128;
// Row stride of the road lookup: the server indexes the 9-wide vertex list as if 8 wide.
constexpr std::int64_t kRoadStride = 8;

struct Vertex {
  std::uint32_t x = 0, y = 0;  // grid column and row, 0-8
  float origin_x = 0, origin_y = 0;
  hash::VertexNoise noise;
};

// The Scene drawn for a vertex, or nothing when its terrain word leads
// nowhere; `report` says how far the word led either way. Kept inline in
// both of the engine's instantiations (GCC called it out of line once there
// were two, a measurable cost), as are cell_at and first_touched.
[[gnu::always_inline]] inline std::optional<std::uint32_t> scene_id_for(const SceneTables& tables,
                                                                        std::uint16_t terrain,
                                                                        std::uint32_t gx,
                                                                        std::uint32_t gy,
                                                                        VertexReport& report) {
  const auto& terrain_types = tables.terrain_scene_types;
  const auto& scene_types = *tables.scene_types;
  const std::size_t type = (terrain >> 2) & 0x1F;
  report.terrain_type = static_cast<std::uint32_t>(type);
  report.fate = VertexFate::kTerrainType;
  if (type >= terrain_types.size()) return std::nullopt;
  const std::size_t slot = terrain >> 11;
  report.slot = static_cast<std::uint32_t>(slot);
  report.fate = VertexFate::kSceneTypeSlot;
  const auto& indices = terrain_types[type];
  if (slot >= indices.size()) return std::nullopt;
  const std::uint32_t scene_type = indices[slot];
  report.scene_type = scene_type;
  report.fate = VertexFate::kSceneType;
  if (scene_type >= scene_types.size()) return std::nullopt;
  const auto& ids = scene_types[scene_type];
  report.fate = VertexFate::kEmptySceneList;
  if (ids.empty()) return std::nullopt;
  const double w = static_cast<double>(ids.size()) * hash::unit(hash::scene_choice_hash(gx, gy));
  std::uint64_t idx = saturating_cast<std::uint64_t>(w);
  if (idx >= ids.size()) idx = 0;
  report.scene_id = ids[idx];
  return ids[idx];
}

// The terrain cell of a landblock position: floor(p / 24) per axis.
struct Cell {
  std::int32_t x, y;
};

[[gnu::always_inline]] inline Cell cell_at(float px, float py) {
  return {saturating_cast<std::int32_t>(::floorf(px / kCellSize)),
          saturating_cast<std::int32_t>(::floorf(py / kCellSize))};
}

bool on_road(const LandblockTerrain& cell, Cell at) {
  const std::int32_t cx = at.x, cy = at.y;
  if (cx < 0 || cy < 0) return false;
  const std::int64_t k = std::int64_t{cx} * kRoadStride + cy;
  return k < static_cast<std::int64_t>(cell.terrain.size()) &&
         (cell.terrain[static_cast<std::size_t>(k)] & 3) != 0;
}

// Which of up to 64 objects pass the frequency draw and are scenery, bit k
// for objects[k]. Most fail (five in six over a world), so the test runs
// without a branch per object and only the survivors go on.
std::uint64_t drawn_objects(std::span<const SceneObject> objects, double freq_noise) {
  std::uint64_t drawn = 0;
  for (std::size_t k = 0; k < objects.size(); ++k) {
    // NOLINTBEGIN(clang-diagnostic-bitwise-instead-of-logical): no branch, as said above
    const bool passes =
        (static_cast<double>(objects[k].frequency) > freq_noise) & (objects[k].not_scenery == 0);
    // NOLINTEND(clang-diagnostic-bitwise-instead-of-logical)
    drawn |= std::uint64_t{passes} << k;
  }
  return drawn;
}

// Index of the first of `others` that `box` touches, or others.size().
[[gnu::always_inline]] inline std::size_t first_touched(const Rect& box,
                                                        std::span<const Rect> others) {
  for (std::size_t i = 0; i < others.size(); ++i) {
    if (!separate(others[i], box)) return i;
  }
  return others.size();
}

// With kObserved false every report below is compiled out: the candidate's
// record is never read, so its stores are dead and vanish too.
template <bool kObserved>
class LandblockBaker {
 public:
  LandblockBaker(const SceneTables& tables, const LandblockTerrain& cell,
                 std::uint32_t landblock_id, MeshLookup& meshes, std::span<const Rect> footprints,
                 bool strict, PlacementObserver* observer)
      : cell_(cell),
        landblock_(landblock_id >> 16),
        meshes_(meshes),
        footprints_(footprints),
        strict_(strict),
        heights_(height::vertex_heights(tables.land_heights, cell.height)),
        observer_(observer) {
    // A dense landblock places a hundred or so objects: grow once, not step by step.
    placements_.reserve(kTypicalMostPlacements);
  }

  // Runs the object steps of every object of a vertex's Scene in order.
  void place_objects(const Vertex& v, std::span<const SceneObject> objects) {
    for (std::size_t first = 0; first < objects.size(); first += 64) {
      const std::size_t count = std::min<std::size_t>(64, objects.size() - first);
      const std::uint64_t drawn = drawn_objects(objects.subspan(first, count), v.noise.freq_noise);
      if constexpr (kObserved) {
        // Every object in order, the ones the draw dropped reported as such.
        for (std::size_t k = 0; k < count; ++k) {
          const auto j = static_cast<std::uint32_t>(first + k);
          if ((drawn >> k) & 1) {
            try_place(v, objects[j], j);
          } else {
            CandidateReport c = start_report(v, objects[j], j);
            report(c, static_cast<double>(objects[j].frequency) > v.noise.freq_noise
                          ? ObjectFate::kNotScenery
                          : ObjectFate::kFrequency);
          }
        }
      } else {
        for (std::uint64_t rest = drawn; rest != 0; rest &= rest - 1) {
          const std::size_t j = first + static_cast<std::size_t>(std::countr_zero(rest));
          try_place(v, objects[j], static_cast<std::uint32_t>(j));
        }
      }
    }
  }

  std::vector<Placement> take() { return std::move(placements_); }

 private:
  // Runs the object steps after the frequency draw for object `j` of a
  // vertex's Scene; appends it when placed.
  void try_place(const Vertex& v, const SceneObject& o, std::uint32_t j) {
    CandidateReport c = start_report(v, o, j);
    float ox = o.anchor_x;
    if (!(o.offset_range_x <= 0.0f)) {
      ox = static_cast<float>(static_cast<double>(ox) +
                              static_cast<double>(o.offset_range_x) *
                                  hash::rnd(v.noise, j, hash::kSaltOffsetX));
    }
    float oy = o.anchor_y;
    if (!(o.offset_range_y <= 0.0f)) {
      oy = static_cast<float>(static_cast<double>(oy) +
                              static_cast<double>(o.offset_range_y) *
                                  hash::rnd(v.noise, j, hash::kSaltOffsetY));
    }
    float rx = ox, ry = oy;
    if (v.noise.quad >= 0.75) {
      rx = oy, ry = -ox;
    } else if (v.noise.quad >= 0.5) {
      rx = -ox, ry = -oy;
    } else if (v.noise.quad >= 0.25) {
      rx = -oy, ry = ox;
    }
    const float px = rx + v.origin_x;
    const float py = ry + v.origin_y;
    c.x = px, c.y = py;
    if (px > kLandblockSide || px < 0.0f || py < 0.0f || py > kLandblockSide)
      return report(c, ObjectFate::kOutsideLandblock);
    const Cell at = cell_at(px, py);
    c.cell_x = at.x, c.cell_y = at.y;
    if (on_road(cell_, at)) return report(c, ObjectFate::kRoad);

    if (strict_) {
      const float s = height::slope_at(heights_, px, py);
      c.slope = s, c.min_slope = o.min_slope, c.max_slope = o.max_slope;
      if (o.min_slope > s || s > o.max_slope) return report(c, ObjectFate::kSlope);
    }

    float a = 0;
    if (!(o.max_rotation <= 0.0f)) {
      a = static_cast<float>(
          (static_cast<double>(o.max_rotation) * hash::rnd(v.noise, j, hash::kSaltRotation)) *
          hash::kDegreesToRadians);
    }
    float scale = o.max_scale;
    if (!(o.min_scale == o.max_scale)) {
      const double min = o.min_scale;
      scale = static_cast<float>(
          ::pow(static_cast<double>(o.max_scale) / min, hash::rnd(v.noise, j, hash::kSaltScale)) *
          min);
    }
    c.angle = a, c.scale = scale;

    const std::optional<MeshView> mesh = meshes_.mesh(o.obj_id);
    if (!mesh) return report(c, ObjectFate::kNoMesh);
    const bool use_outline = !mesh->outline.empty() && outline_applies(scale, px, py);
    const Rect box = bounding_rect(use_outline ? mesh->outline : mesh->vertices, a, scale, px, py);
    c.rect = box;
    const std::size_t footprint = first_touched(box, footprints_);
    if (footprint != footprints_.size()) {
      c.index = static_cast<std::uint32_t>(footprint);
      return report(c, ObjectFate::kFootprint);
    }
    if (!accepted_.clear(box)) {
      // Which placement it hit is only looked up for an observer.
      if constexpr (kObserved) c.index = static_cast<std::uint32_t>(first_touched(box, boxes_));
      return report(c, ObjectFate::kOverlap);
    }

    // Height and orientation are pure functions of values fixed above and
    // reject nothing, so they are computed only for objects that stay.
    const float z =
        strict_ ? height::bilinear_height_from_grid(heights_, px, py)
                : height::triangle_plane_height_in_cell(heights_, landblock_, at.x, at.y, px, py);
    float qw = 0, qz = 0;
    ::sincosf(a * 0.5f, &qz, &qw);
    accepted_.add(box);
    if constexpr (kObserved) boxes_.push_back(box);
    c.index = static_cast<std::uint32_t>(placements_.size());
    c.z = z, c.qw = qw, c.qz = qz;
    placements_.push_back(Placement{.obj_id = o.obj_id,
                                    .x = px,
                                    .y = py,
                                    .z = z,
                                    .qw = qw,
                                    .qx = 0,
                                    .qy = 0,
                                    .qz = qz,
                                    .scale = scale,
                                    .source_cell_x = v.x,
                                    .source_cell_y = v.y,
                                    .source_obj_idx = j});
    report(c, ObjectFate::kPlaced);
  }

  static CandidateReport start_report(const Vertex& v, const SceneObject& o, std::uint32_t j) {
    CandidateReport c;
    c.vertex_x = v.x, c.vertex_y = v.y, c.object_index = j, c.obj_id = o.obj_id;
    c.frequency = o.frequency, c.freq_noise = v.noise.freq_noise;
    return c;
  }

  void report([[maybe_unused]] CandidateReport& c, [[maybe_unused]] ObjectFate fate) {
    if constexpr (kObserved) {
      c.fate = fate;
      observer_->candidate(c);
    }
  }

  const LandblockTerrain& cell_;
  std::uint32_t landblock_;
  MeshLookup& meshes_;
  std::span<const Rect> footprints_;
  bool strict_;
  height::HeightGrid heights_;
  PlacementObserver* observer_;
  ClaimedRects accepted_;
  std::vector<Rect> boxes_;  // the accepted rectangles in order, kept for an observer only
  std::vector<Placement> placements_;
};

template <bool kObserved>
std::vector<Placement> bake_vertices(const SceneTables& tables, const LandblockTerrain& cell,
                                     std::uint32_t landblock_id, SceneLookup& scenes,
                                     MeshLookup& meshes, std::span<const Rect> footprints,
                                     bool strict, PlacementObserver* observer) {
  LandblockBaker<kObserved> baker(tables, cell, landblock_id, meshes, footprints, strict, observer);
  const std::uint32_t bx = landblock_id >> 24, by = (landblock_id >> 16) & 0xFF;
  for (std::uint32_t i = 0; i < cell.terrain.size(); ++i) {
    Vertex v;
    v.x = i / 9;
    v.y = i % 9;
    VertexReport r{.x = v.x, .y = v.y, .terrain = cell.terrain[i]};
    const std::uint32_t gx = bx * 8 + v.x, gy = by * 8 + v.y;
    const auto scene_id = scene_id_for(tables, cell.terrain[i], gx, gy, r);
    std::optional<std::span<const SceneObject>> objects;
    if (scene_id) {
      objects = scenes.scene_objects(*scene_id);
      r.fate = !objects           ? VertexFate::kSceneMissing
               : objects->empty() ? VertexFate::kSceneEmpty
                                  : VertexFate::kVisited;
      if (objects) r.object_count = static_cast<std::uint32_t>(objects->size());
    }
    if constexpr (kObserved) observer->vertex(r);
    if (r.fate != VertexFate::kVisited) continue;
    v.noise = hash::vertex_noise(gx, gy);
    v.origin_x = static_cast<float>(v.x) * kCellSize;
    v.origin_y = static_cast<float>(v.y * 24);
    baker.place_objects(v, *objects);
  }
  return baker.take();
}

// Without a scene part nothing is placed; an observer still hears every vertex.
void report_no_scene_types(const LandblockTerrain& cell, PlacementObserver& observer) {
  for (std::uint32_t i = 0; i < cell.terrain.size(); ++i) {
    const std::uint16_t t = cell.terrain[i];
    VertexReport r{.x = i / 9, .y = i % 9, .terrain = t};
    r.terrain_type = (t >> 2) & 0x1Fu;
    r.slot = static_cast<std::uint32_t>(t >> 11);
    r.fate = VertexFate::kNoSceneTypes;
    observer.vertex(r);
  }
}

}  // namespace

std::vector<Placement> bake_landblock_impl(const SceneTables& tables, const LandblockTerrain& cell,
                                           std::uint32_t landblock_id, SceneLookup& scenes,
                                           MeshLookup& meshes, std::span<const Rect> footprints,
                                           BakeMode mode, PlacementObserver* observer) {
  const bool strict = mode == BakeMode::kStrict;
  if (!tables.scene_types) {
    if (observer) report_no_scene_types(cell, *observer);
    return {};
  }
  // One test here picks the instantiation; the loops never ask again.
  if (observer)
    return bake_vertices<true>(tables, cell, landblock_id, scenes, meshes, footprints, strict,
                               observer);
  return bake_vertices<false>(tables, cell, landblock_id, scenes, meshes, footprints, strict,
                              nullptr);
}

std::string library_identity() {
  return "stavemoor-scenery-bake/" + std::string(project_version());
}

}  // namespace stavemoor::scenery_bake
