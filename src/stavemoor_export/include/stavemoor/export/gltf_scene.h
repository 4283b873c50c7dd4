// A rectangle of landblocks standing in 3D, as binary glTF 2.0: each
// landblock's terrain, its buildings and its placements, for Blender, game
// engines and the 3D view of `stavemoor serve`. docs/export.md describes
// the frame, the node tree and the extras.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "stavemoor/baker/baker.h"
#include "stavemoor/common/error.h"
#include "stavemoor/export/export_bake.h"
#include "stavemoor/scenery_bake/bake_mode.h"

namespace stavemoor::exports {

// The most landblocks one file takes: every landblock brings its own meshes'
// placements, and a glTF viewer holds the whole file at once.
inline constexpr std::size_t kMaxGltfLandblocks = 400;
// The most nodes a scene may have by default (each placement is one, and one
// more per part of a multi-part model): past it the build fails rather than
// grow with a model of thousands of parts placed thousands of times.
inline constexpr std::size_t kMaxGltfNodes = 1'000'000;

// One set of placements drawn over the terrain: the engine's (no reader) or
// a bake directory's files. Two sets show two bakes side by side.
struct GltfPlacementSet {
  std::string name;                // written in each placement's extras as "set" when not empty
  PlacementFileReader bake_files;  // empty: the engine's placements in the scene's mode
};

struct GltfScene {
  std::vector<std::uint16_t> landblocks;  // ascending, no repeats, at most kMaxGltfLandblocks
  std::vector<GltfPlacementSet> placement_sets{GltfPlacementSet{}};
  scenery_bake::BakeMode mode = scenery_bake::BakeMode::kAceCompat;
  bool instancing = false;  // EXT_mesh_gpu_instancing per object instead of a node a placement
  bool terrain = true;
  bool buildings = true;
  // An object whose record is missing or does not decode fails the build,
  // naming the record, unless this is set: then its placements are drawn as
  // markers and the record is listed in the scene's extras ("damaged_objects").
  bool mark_damaged_objects = false;
  std::size_t max_nodes = kMaxGltfNodes;
};

// The bytes of a .glb file of the scene. Fails when a landblock has no
// terrain record ("landblock 0x{lb:04X} has no terrain record"), when there
// are too many landblocks or nodes, or when a record the scene needs cannot
// be read.
[[nodiscard]] Result<std::string> build_glb(baker::Baker& baker, const GltfScene& scene);

}  // namespace stavemoor::exports
