/*
 * Gives each outcome of the scenery placement, for a terrain vertex or for a candidate object, a
 * fixed snake_case name. The names are string literals, so a returned view stays valid for the
 * whole run and needs no owner.
 */
#include "stavemoor/scenery_bake/placement_observer.h"

namespace stavemoor::scenery_bake {

std::string_view to_string(VertexFate fate) {
  switch (fate) {
    case VertexFate::kNoSceneTypes:
      return "no_scene_types";
    case VertexFate::kTerrainType:
      return "terrain_type";
    case VertexFate::kSceneTypeSlot:
      return "scene_type_slot";
    case VertexFate::kSceneType:
      return "scene_type";
    case VertexFate::kEmptySceneList:
      return "empty_scene_list";
    case VertexFate::kSceneMissing:
      return "scene_missing";
    case VertexFate::kSceneEmpty:
      return "scene_empty";
    case VertexFate::kVisited:
      return "visited";
  }
  // Reached only by a value outside the enumerators above, such as one cast from an integer.
  // Without a default label, a compiler's switch warnings can point out an enumerator that has no
  // name yet.
  return "unknown";
}

std::string_view to_string(ObjectFate fate) {
  switch (fate) {
    case ObjectFate::kFrequency:
      return "frequency";
    case ObjectFate::kNotScenery:
      return "not_scenery";
    case ObjectFate::kOutsideLandblock:
      return "outside_landblock";
    case ObjectFate::kRoad:
      return "road";
    case ObjectFate::kSlope:
      return "slope";
    case ObjectFate::kNoMesh:
      return "no_mesh";
    case ObjectFate::kFootprint:
      return "footprint";
    case ObjectFate::kOverlap:
      return "overlap";
    case ObjectFate::kPlaced:
      return "placed";
  }
  return "unknown";
}

}  // namespace stavemoor::scenery_bake
