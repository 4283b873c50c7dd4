// What the placement engine tells an observer about each step it takes: the
// fate of every vertex and of every object of a vertex's Scene, with the
// values that decided it. The engine's own rules decide; the observer only
// listens, so explaining a bake and drawing its rejected candidates read the
// same decisions the bake makes. Without an observer the engine runs a
// separate instantiation with every report compiled out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "stavemoor/common/export.h"
#include "stavemoor/scenery_bake/placement.h"

namespace stavemoor::scenery_bake {

// What became of a vertex, in the order the engine tests it.
enum class VertexFate : std::uint8_t {
  kNoSceneTypes,    // the Region has no scene part: nothing is placed anywhere
  kTerrainType,     // terrain type beyond the Region's terrain types
  kSceneTypeSlot,   // scene-type slot beyond that terrain type's list
  kSceneType,       // scene-type index beyond the Region's scene types
  kEmptySceneList,  // the scene type lists no Scene
  kSceneMissing,    // the Scene lookup yields nothing
  kSceneEmpty,      // the Scene has no objects
  kVisited,         // its Scene's objects follow as candidates
};

struct VertexReport {
  std::uint32_t x = 0, y = 0;      // grid column and row, 0-8
  std::uint16_t terrain = 0;       // the vertex's terrain word
  std::uint32_t terrain_type = 0;  // bits 2-6 of the word
  std::uint32_t slot = 0;          // bits 11-15 of the word
  // Set from kEmptySceneList on: the scene type the slot names.
  std::uint32_t scene_type = 0;
  // Set from kSceneMissing on: the Scene drawn from the scene type's list.
  std::uint32_t scene_id = 0;
  // kVisited only: the Scene's object count.
  std::uint32_t object_count = 0;
  VertexFate fate = VertexFate::kVisited;
};

// What became of one object of a vertex's Scene. The fates are in the order
// of the engine's steps: a candidate rejected at one step passed every
// earlier one.
enum class ObjectFate : std::uint8_t {
  kFrequency,         // the frequency is not above the vertex's noise
  kNotScenery,        // flagged as not scenery
  kOutsideLandblock,  // the position lies outside 0..192 on an axis
  kRoad,              // the position's cell has road bits
  kSlope,             // strict mode: the slope lies outside the object's limits
  kNoMesh,            // the mesh lookup yields nothing
  kFootprint,         // the rectangle touches a building footprint
  kOverlap,           // the rectangle touches an earlier placement's
  kPlaced,
};

// A value is meaningful when the candidate reached the step that computes it;
// the comment names the first fate that carries it.
struct CandidateReport {
  std::uint32_t vertex_x = 0, vertex_y = 0;  // the vertex, as in VertexReport
  std::uint32_t object_index = 0;            // index in the Scene's object list
  std::uint32_t obj_id = 0;
  ObjectFate fate = ObjectFate::kPlaced;
  float frequency = 0;                  // every fate: the object's frequency
  double freq_noise = 0;                // every fate: the vertex's noise it is compared with
  float x = 0, y = 0;                   // kOutsideLandblock: landblock-local position
  std::int32_t cell_x = 0, cell_y = 0;  // kRoad: the cell whose road bits are read
  float slope = 0;  // kSlope, strict mode only: the slope at the position (radians)
  float min_slope = 0, max_slope = 0;  // kSlope: the object's limits
  float angle = 0, scale = 0;          // kNoMesh: rotation (radians) and scale
  Rect rect;                           // kFootprint: the turned, scaled mesh's rectangle
  // kFootprint: index of the footprint hit (in the engine's footprint list);
  // kOverlap: index of the earlier placement hit (in the engine's output);
  // kPlaced: this placement's index in the output.
  std::uint32_t index = 0;
  float z = 0, qw = 0, qz = 0;  // kPlaced: height and rotation quaternion
};

// Receives the reports of one engine call in engine order: each vertex's
// report, then (for a visited vertex) one report per object of its Scene.
class STAVEMOOR_EXPORT PlacementObserver {
 public:
  virtual ~PlacementObserver() = default;
  virtual void vertex(const VertexReport& report) = 0;
  virtual void candidate(const CandidateReport& report) = 0;
};

// How many fates there are of each kind, for tables indexed by fate.
inline constexpr std::size_t kVertexFateCount = static_cast<std::size_t>(VertexFate::kVisited) + 1;
inline constexpr std::size_t kObjectFateCount = static_cast<std::size_t>(ObjectFate::kPlaced) + 1;

// Snake-case names of the fates, as the explain output writes them
// ("no_scene_types", ..., "visited"; "frequency", ..., "placed").
[[nodiscard]] STAVEMOOR_EXPORT std::string_view to_string(VertexFate fate);
[[nodiscard]] STAVEMOOR_EXPORT std::string_view to_string(ObjectFate fate);

}  // namespace stavemoor::scenery_bake
