// The world's catalogue, decided once from the seed before any record is
// written: which ids exist, what each model is, which theme each scene and
// scene type serves. Records are then generated one by one from it, each
// from its own random stream, so nothing depends on the order of writing.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "stavemoor/baker/archive_files.h"
#include "stavemoor/worldgen/world_options.h"

namespace stavemoor::worldgen {

inline constexpr std::uint32_t kGfxObjBase = 0x01000000;
inline constexpr std::uint32_t kSetupModelBase = 0x02000000;
inline constexpr std::uint32_t kSceneBase = 0x12000000;
inline constexpr std::uint32_t kRegionId = baker::kDefaultRegionId;

enum class ModelKind : std::uint8_t { kBuilding, kTree, kRock, kBush, kProp };
inline constexpr std::size_t kModelKinds = 5;

// What grows where. kWater scene types list no scenes.
enum class Theme : std::uint8_t {
  kGrass,
  kForest,
  kRocky,
  kDesert,
  kSnow,
  kSwamp,
  kShore,
  kFarm,
  kWater
};
inline constexpr std::size_t kThemes = 9;

struct TerrainTypeInfo {
  std::string_view name;
  Theme theme;
};

// The Region's 32 terrain types, indexed by the terrain word's type bits.
extern const std::array<TerrainTypeInfo, 32> kTerrainTypes;

// Terrain type indices the terrain generator uses by name.
namespace terrain {
inline constexpr std::uint8_t kBareRock = 0, kMeadow = 1, kGlacier = 2, kTallGrass = 3, kMarsh = 4,
                              kMudflat = 5, kBasalt = 6, kFarmland = 7, kDryEarth = 8, kHeath = 9,
                              kDunes = 10, kBeach = 11, kStonyDesert = 12, kShale = 13, kScree = 14,
                              kSnowfield = 15, kRiver = 16, kLake = 17, kShallows = 18,
                              kLagoon = 19, kOcean = 20, kWoodland = 21, kStream = 22,
                              kTidalFlat = 23, kClay = 24, kAsh = 25, kCinders = 26, kPackIce = 27,
                              kMoss = 28, kBog = 29, kBadlands = 30, kPaving = 31;
}  // namespace terrain

struct WorldPlan {
  WorldOptions options;
  std::vector<ModelKind> gfx_kinds;    // [k - 1] for GfxObj kGfxObjBase + k
  std::vector<ModelKind> setup_kinds;  // [k - 1] for SetupModel kSetupModelBase + k
  std::vector<Theme> scene_themes;     // [k - 1] for Scene kSceneBase + k
  std::vector<Theme> scene_type_themes;
  // Model ids by kind, GfxObjs and SetupModels together.
  std::array<std::vector<std::uint32_t>, kModelKinds> gfx_by_kind;
  std::array<std::vector<std::uint32_t>, kModelKinds> setups_by_kind;

  std::uint32_t gfx_id(std::uint32_t k) const { return kGfxObjBase + k; }
  std::uint32_t setup_id(std::uint32_t k) const { return kSetupModelBase + k; }
  std::uint32_t scene_id(std::uint32_t k) const { return kSceneBase + k; }
  ModelKind gfx_kind(std::uint32_t id) const { return gfx_kinds[id - kGfxObjBase - 1]; }
  ModelKind setup_kind(std::uint32_t id) const { return setup_kinds[id - kSetupModelBase - 1]; }
};

WorldPlan make_plan(const WorldOptions& options);

}  // namespace stavemoor::worldgen
