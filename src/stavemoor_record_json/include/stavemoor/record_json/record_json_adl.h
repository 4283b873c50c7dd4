// The JSON form of every decoded record and its parts, as nlohmann's
// to_json / from_json pairs found by argument-dependent lookup (so lists of
// parts convert on their own). Most are declared as field lists
// (json_fields.h); f32 fields keep their bits, ids are hex strings, tables
// keyed by number are lists in key order, an absent optional part is null.
#pragma once

#include "stavemoor/common/export.h"
#include "stavemoor/common/math.h"
#include "stavemoor/dat/file_type/game_time.h"
#include "stavemoor/dat/file_type/gfx_obj.h"
#include "stavemoor/dat/file_type/object_desc.h"
#include "stavemoor/dat/file_type/region.h"
#include "stavemoor/dat/file_type/scene.h"
#include "stavemoor/dat/file_type/setup_model.h"
#include "stavemoor/dat/graphics.h"
#include "stavemoor/dat/landblock.h"
#include "stavemoor/dat/physics.h"
#include "stavemoor/record_json/json_values.h"

// NOLINTBEGIN(bugprone-macro-parentheses): `Type` names a type
#define STAVEMOOR_RECORD_JSON(Type)                                                \
  STAVEMOOR_EXPORT void to_json(::stavemoor::record_json::Json& j, const Type& v); \
  STAVEMOOR_EXPORT void from_json(const ::stavemoor::record_json::Json& j, Type& v)
// NOLINTEND(bugprone-macro-parentheses)

namespace stavemoor::math {
STAVEMOOR_RECORD_JSON(Vector3);
STAVEMOOR_RECORD_JSON(Quaternion);
STAVEMOOR_RECORD_JSON(Plane);
STAVEMOOR_RECORD_JSON(Sphere);
}  // namespace stavemoor::math

namespace stavemoor::dat::graphics {
STAVEMOOR_RECORD_JSON(Frame);
STAVEMOOR_RECORD_JSON(Vec2Duv);
STAVEMOOR_RECORD_JSON(SWVertex);
STAVEMOOR_RECORD_JSON(CVertexArray);
STAVEMOOR_RECORD_JSON(Polygon);
}  // namespace stavemoor::dat::graphics

namespace stavemoor::dat::physics {
STAVEMOOR_RECORD_JSON(BspTree);
}  // namespace stavemoor::dat::physics

namespace stavemoor::dat::landblock {
STAVEMOOR_RECORD_JSON(Frame);
STAVEMOOR_RECORD_JSON(CellLandblock);
STAVEMOOR_RECORD_JSON(Stab);
STAVEMOOR_RECORD_JSON(PortalInternal);
STAVEMOOR_RECORD_JSON(BuildInfo);
STAVEMOOR_RECORD_JSON(RestrictionTable);
STAVEMOOR_RECORD_JSON(LandblockInfo);
}  // namespace stavemoor::dat::landblock

namespace stavemoor::dat::file_type {
STAVEMOOR_RECORD_JSON(TimeOfDay);
STAVEMOOR_RECORD_JSON(Season);
STAVEMOOR_RECORD_JSON(GameTime);
STAVEMOOR_RECORD_JSON(SkyTimeOfDay);
STAVEMOOR_RECORD_JSON(DayGroup);
STAVEMOOR_RECORD_JSON(SkyDesc);
STAVEMOOR_RECORD_JSON(AmbientSTBDesc);
STAVEMOOR_RECORD_JSON(SoundDesc);
STAVEMOOR_RECORD_JSON(RegionMisc);
STAVEMOOR_RECORD_JSON(SceneType);
STAVEMOOR_RECORD_JSON(SceneDesc);
STAVEMOOR_RECORD_JSON(TerrainType);
STAVEMOOR_RECORD_JSON(TerrainDesc);
STAVEMOOR_RECORD_JSON(Region);
STAVEMOOR_RECORD_JSON(ObjectDesc);
STAVEMOOR_RECORD_JSON(Scene);
STAVEMOOR_RECORD_JSON(LocationType);
STAVEMOOR_RECORD_JSON(CylSphere);
STAVEMOOR_RECORD_JSON(LightInfo);
STAVEMOOR_RECORD_JSON(AnimationHook);
STAVEMOOR_RECORD_JSON(PlacementType);
STAVEMOOR_RECORD_JSON(SetupModel);
STAVEMOOR_RECORD_JSON(GfxObj);
}  // namespace stavemoor::dat::file_type

#undef STAVEMOOR_RECORD_JSON
