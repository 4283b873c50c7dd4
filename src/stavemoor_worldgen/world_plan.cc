/*
 * Decides the kind of each model and the theme of each scene and scene type from the seed, then
 * sorts the model ids into pools by kind. The four lists are drawn from one random stream, one
 * after another, so changing an earlier count or the order of the draws can change the later
 * lists. The pools are built last, from the finished lists.
 */
#include "world_plan.h"

#include "rng.h"

namespace stavemoor::worldgen {

// The order must match the index constants in the terrain namespace, which name positions in this
// table.
const std::array<TerrainTypeInfo, 32> kTerrainTypes{{
    {"Bare rock", Theme::kRocky},     {"Meadow", Theme::kGrass},  {"Glacier", Theme::kSnow},
    {"Tall grass", Theme::kForest},   {"Marsh", Theme::kSwamp},   {"Mudflat", Theme::kSwamp},
    {"Basalt", Theme::kRocky},        {"Farmland", Theme::kFarm}, {"Dry earth", Theme::kGrass},
    {"Heath", Theme::kGrass},         {"Dunes", Theme::kDesert},  {"Beach", Theme::kShore},
    {"Stony desert", Theme::kDesert}, {"Shale", Theme::kRocky},   {"Scree", Theme::kRocky},
    {"Snowfield", Theme::kSnow},      {"River", Theme::kWater},   {"Lake", Theme::kWater},
    {"Shallows", Theme::kWater},      {"Lagoon", Theme::kWater},  {"Ocean", Theme::kWater},
    {"Woodland", Theme::kForest},     {"Stream", Theme::kWater},  {"Tidal flat", Theme::kShore},
    {"Clay", Theme::kFarm},           {"Ash", Theme::kRocky},     {"Cinders", Theme::kDesert},
    {"Pack ice", Theme::kSnow},       {"Moss", Theme::kForest},   {"Bog", Theme::kSwamp},
    {"Badlands", Theme::kDesert},     {"Paving", Theme::kFarm},
}};

namespace {

// Shares of the GfxObjs: building parts, trees, rocks, bushes, props.
constexpr std::array<double, kModelKinds> kGfxShares{0.08, 0.28, 0.22, 0.20, 0.22};
// Both share tables follow the order of the ModelKind values, which serve as indices.
constexpr std::array<double, kModelKinds> kSetupShares{0.30, 0.28, 0.14, 0.10, 0.18};
// Scenes per theme (water has none), and scene types per theme.
constexpr std::array<double, kThemes> kSceneThemeShares{0.18, 0.20, 0.14, 0.10, 0.09,
                                                        0.09, 0.09, 0.11, 0.0};
constexpr std::array<double, kThemes> kSceneTypeThemeShares{0.16, 0.18, 0.13, 0.10, 0.09,
                                                            0.09, 0.09, 0.10, 0.06};

// Walks the weights, taking each off the draw until it fits. With the setup shares, 0.50 is past
// 0.30, and the remaining 0.20 is under 0.28, so index 1 is chosen. Weights need not add up to 1.
template <std::size_t N>
std::size_t weighted_pick(Rng& rng, const std::array<double, N>& weights) {
  double total = 0;
  for (double w : weights) total += w;
  double x = rng.unit() * total;
  for (std::size_t i = 0; i < N; ++i) {
    if (x < weights[i]) return i;
    x -= weights[i];
  }
  return N - 1;
}

// The first N entries cover every choice once, so no pool stays empty in a
// small world; the rest follow the shares.
template <typename T, std::size_t N>
std::vector<T> assign(Rng& rng, std::uint32_t count, const std::array<double, N>& shares) {
  std::vector<T> out;
  out.reserve(count);
  // Zero shares are skipped, so no scene is forced to be water. A count below the number of
  // choices covers just the first ones: three models become a building, a tree and a rock.
  std::size_t next_forced = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    while (next_forced < N && shares[next_forced] == 0) ++next_forced;
    out.push_back(static_cast<T>(next_forced < N ? next_forced++ : weighted_pick(rng, shares)));
  }
  return out;
}

}  // namespace

WorldPlan make_plan(const WorldOptions& options) {
  WorldPlan plan;
  plan.options = options;
  Rng rng = stream(options.seed, Stream::kPlan, 0);
  plan.gfx_kinds = assign<ModelKind>(rng, options.gfx_objs, kGfxShares);
  plan.setup_kinds = assign<ModelKind>(rng, options.setup_models, kSetupShares);
  plan.scene_themes = assign<Theme>(rng, options.scenes, kSceneThemeShares);
  plan.scene_type_themes = assign<Theme>(rng, options.scene_types, kSceneTypeThemeShares);
  // Ids count from 1 while the lists count from 0, hence k - 1. Each pool ends up in ascending id
  // order.
  for (std::uint32_t k = 1; k <= options.gfx_objs; ++k)
    plan.gfx_by_kind[static_cast<std::size_t>(plan.gfx_kinds[k - 1])].push_back(plan.gfx_id(k));
  for (std::uint32_t k = 1; k <= options.setup_models; ++k)
    plan.setups_by_kind[static_cast<std::size_t>(plan.setup_kinds[k - 1])].push_back(
        plan.setup_id(k));
  return plan;
}

}  // namespace stavemoor::worldgen
