/*
 * Fills the region record and the scenes it refers to. make_region draws clock, sky and sound
 * data, then links terrain types to scene types and scene types to scenes, matching them by theme.
 * make_scene fills a single scene with object entries whose mix of kinds follows the scene's
 * theme. Each of the two seeds its own stream, so they can run in any order; what joins them is
 * the plan's theme lists and scene ids.
 */
#include "region_scenes.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "rng.h"

namespace stavemoor::worldgen {
namespace {

using namespace dat::file_type;

// Shares of trees, rocks, bushes and props among a theme's scenery objects.
struct KindMix {
  // Relative weights: pick_kind scales its draw by their sum, so a row need not add up to 1.
  double tree, rock, bush, prop;
};
// Indexed by the numeric value of Theme, so the rows must follow the order of that enum.
constexpr std::array<KindMix, kThemes> kThemeMix{{
    {0.12, 0.25, 0.40, 0.23},  // grass
    {0.55, 0.12, 0.25, 0.08},  // forest
    {0.10, 0.65, 0.15, 0.10},  // rocky
    {0.05, 0.45, 0.20, 0.30},  // desert
    {0.45, 0.45, 0.10, 0.00},  // snow
    {0.45, 0.05, 0.45, 0.05},  // swamp
    {0.00, 0.50, 0.30, 0.20},  // shore
    {0.15, 0.10, 0.30, 0.45},  // farm
    {0.00, 0.00, 0.00, 0.00},  // water
}};

ModelKind pick_kind(Rng& rng, const KindMix& mix) {
  // Subtracts the shares in turn until x falls below zero. For grass, x = 0.50 becomes 0.38, 0.13
  // and then -0.27, which picks a bush. A row of zeros, such as water, ends at a prop.
  double x = rng.unit() * (mix.tree + mix.rock + mix.bush + mix.prop);
  if ((x -= mix.tree) < 0) return ModelKind::kTree;
  if ((x -= mix.rock) < 0) return ModelKind::kRock;
  if ((x -= mix.bush) < 0) return ModelKind::kBush;
  return ModelKind::kProp;
}

double skewed(Rng& rng, double lo, double hi) {
  // Squared, so the median lies a quarter of the way up: 0.14 for the range 0.02 to 0.5.
  const double u = rng.unit();
  return lo + (hi - lo) * u * u;
}

std::uint32_t pick_model(const WorldPlan& plan, ModelKind kind, Rng& rng) {
  const auto& gfx = plan.gfx_by_kind[static_cast<std::size_t>(kind)];
  const auto& setups = plan.setups_by_kind[static_cast<std::size_t>(kind)];
  // A few entries name models the archive lacks; the bake must skip them.
  if (rng.chance(0.01)) return plan.gfx_id(plan.options.gfx_objs + 1 + rng.below(100));
  // Setups are used when the kind has no plain models, otherwise in 40 percent of cases. The
  // chance is drawn only when both pools have entries.
  const bool setup = !setups.empty() && (gfx.empty() || rng.chance(0.4));
  const auto& pool = setup ? setups : gfx;
  // With no model of this kind, any of the planned ones will do. Model numbers start at 1, and
  // there must be at least one.
  if (pool.empty()) return plan.gfx_id(1 + rng.below(plan.options.gfx_objs));
  return pool[rng.below(static_cast<std::uint32_t>(pool.size()))];
}

ObjectDesc make_object(const WorldPlan& plan, Theme theme, Rng& rng) {
  const ModelKind kind = pick_kind(rng, kThemeMix[static_cast<std::size_t>(theme)]);
  ObjectDesc o;
  o.obj_id = pick_model(plan, kind, rng);
  o.anchor.orientation = {1, 0, 0, 0};
  // Half the objects sit at the middle of a 24 by 24 square, the rest anywhere in it.
  o.anchor.origin = rng.chance(0.5) ? math::Vector3{12, 12, 0}
                                    : math::Vector3{rng.uniformf(0, 24), rng.uniformf(0, 24), 0};
  switch (kind) {
    case ModelKind::kTree:
      o.frequency = static_cast<float>(skewed(rng, 0.02, 0.5));
      break;
    case ModelKind::kBush:
      o.frequency = static_cast<float>(skewed(rng, 0.03, 0.6));
      break;
    case ModelKind::kRock:
      o.frequency = static_cast<float>(skewed(rng, 0.01, 0.35));
      break;
    default:
      o.frequency = static_cast<float>(skewed(rng, 0.005, 0.12));
      break;
  }
  if (rng.chance(0.03)) o.frequency = 1.0f;
  if (rng.chance(0.7)) {
    o.offset_range_x = rng.uniformf(2, 12);
    o.offset_range_y = rng.uniformf(2, 12);
  }
  o.min_scale = rng.uniformf(0.6, 1.1);
  // A quarter have one fixed size. Otherwise the maximum is a multiple of the minimum, from 1.05
  // up, so the two cannot cross.
  o.max_scale =
      rng.chance(0.25) ? o.min_scale : static_cast<float>(o.min_scale * rng.uniform(1.05, 1.6));
  // One draw decides among three cases: 70 percent turn fully, 20 percent not at all, and 10
  // percent by a limit of 10 to 90.
  const double rotation = rng.unit();
  o.max_rotation = rotation < 0.7 ? 360.0f : rotation < 0.9 ? 0.0f : rng.uniformf(10, 90);
  o.min_slope = 0;
  o.max_slope = rng.uniformf(0.35, 1.2);
  o.not_scenery = rng.chance(0.02) ? 1 : 0;
  return o;
}

template <typename T>
std::vector<T> sample(Rng& rng, const std::vector<T>& pool, std::size_t count) {
  // Draws without replacement from a copy, leaving the caller's pool intact. A pool smaller than
  // `count` is returned whole in random order, and an empty one gives an empty list.
  std::vector<T> rest = pool, out;
  while (out.size() < count && !rest.empty()) {
    const std::size_t i = rng.below(static_cast<std::uint32_t>(rest.size()));
    out.push_back(rest[i]);
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return out;
}

template <std::size_t N>
std::array<std::uint32_t, N> words(Rng& rng) {
  std::array<std::uint32_t, N> out;
  for (auto& w : out) w = rng.u32();
  return out;
}

GameTime make_game_time(Rng& rng) {
  GameTime t;
  t.zero_time = 0x4077700000000000ULL;
  t.words = {7620, 1, 360};
  t.name = "Reckoning of the Vale";
  static constexpr const char* kTimes[] = {
      "Deep night",   "Small hours", "First light",     "Dawn",      "Early morning",  "Morning",
      "Late morning", "Midday",      "Early afternoon", "Afternoon", "Late afternoon", "Evening",
      "Dusk",         "Gloaming",    "Nightfall",       "Night"};
  // The flag is set for entries 0 to 2 and 14 to 15, "Deep night" to "First light" and "Nightfall"
  // to "Night", so inserting a name shifts it.
  for (std::size_t i = 0; i < std::size(kTimes); ++i)
    t.times_of_day.push_back({rng.u32(), i < 3 || i > 13, kTimes[i]});
  t.day_names = {"Firstday", "Seconday", "Thirday", "Fourthday", "Fifthday", "Restday"};
  for (const char* season : {"Thaw", "Bloom", "Harvest", "Frost"})
    t.seasons.push_back({rng.below(360), season});
  return t;
}

SkyDesc make_sky(Rng& rng) {
  SkyDesc sky{.value_a = 0x3FF0000000000000ULL, .value_b = 0x4000000000000000ULL, .day_groups = {}};
  for (const char* name : {"Clear", "Overcast", "Storm"}) {
    DayGroup group{.word = rng.u32(), .name = name, .sky_entries = {}, .sky_times = {}};
    // The count is drawn once in the initialiser and then run down; a draw in the condition would
    // be repeated on each pass.
    for (int e = rng.range(4, 8); e > 0; --e) group.sky_entries.push_back(words<9>(rng));
    for (int s = rng.range(8, 12); s > 0; --s) {
      SkyTimeOfDay time{.words = words<11>(rng), .overrides = {}};
      for (int o = rng.range(0, 2); o > 0; --o) time.overrides.push_back(words<6>(rng));
      group.sky_times.push_back(std::move(time));
    }
    sky.day_groups.push_back(std::move(group));
  }
  return sky;
}

std::vector<float> land_heights() {
  std::vector<float> h;
  for (int i = 0; i < 256; ++i) {
    // Heights rise by 2 per step up to index 64, then a quadratic term joins in without a jump:
    // index 128 gives 256 + 128 = 384, and 255 gives about 1650.
    const double steep = i >= 64 ? (i - 64) * (i - 64) / 32.0 : 0.0;
    h.push_back(static_cast<float>(2.0 * i + steep));
  }
  return h;
}

}  // namespace

Region make_region(const WorldPlan& plan) {
  Rng rng = stream(plan.options.seed, Stream::kRegion, kRegionId);
  Region r;
  r.header_words = {kRegionId, 1, 1};
  r.name = "Stavemoor Vale";
  r.land_settings = {1, 255, 255, 24, 8, 9, 0, 0};
  const std::vector<float> heights = land_heights();
  std::copy(heights.begin(), heights.end(), r.land_heights.begin());
  r.game_time = make_game_time(rng);
  // Each bit here has its part filled in below; keep the two in step.
  r.parts_mask = kRegionHasSky | kRegionHasSound | kRegionHasScenes | kRegionHasMisc;
  r.sky_desc = make_sky(rng);
  r.sound_desc.emplace();
  for (int a = 0; a < 20; ++a) {
    AmbientSTBDesc ambient{.word = rng.u32(), .sounds = {}};
    for (int s = rng.range(1, 5); s > 0; --s) ambient.sounds.push_back(words<5>(rng));
    r.sound_desc->ambients.push_back(std::move(ambient));
  }

  // Scene types list scenes of their own theme (water lists none).
  std::array<std::vector<std::uint32_t>, kThemes> scenes_by_theme;
  std::vector<std::uint32_t> all_scenes;
  for (std::uint32_t k = 1; k <= plan.options.scenes; ++k) {
    // Scene numbers start at 1 but the theme list at 0, hence k - 1.
    scenes_by_theme[static_cast<std::size_t>(plan.scene_themes[k - 1])].push_back(plan.scene_id(k));
    all_scenes.push_back(plan.scene_id(k));
  }
  r.scene_desc.emplace();
  std::array<std::vector<std::uint32_t>, kThemes> types_by_theme;
  for (std::size_t i = 0; i < plan.scene_type_themes.size(); ++i) {
    const Theme theme = plan.scene_type_themes[i];
    // Terrain types refer to scene types by this index, so the loop appends one scene type per
    // pass, even for water, whose scene list stays empty.
    types_by_theme[static_cast<std::size_t>(theme)].push_back(static_cast<std::uint32_t>(i));
    SceneType type{.word = rng.below(4), .scene_ids = {}};
    if (theme != Theme::kWater) {
      const auto& pool = scenes_by_theme[static_cast<std::size_t>(theme)];
      // A theme without scenes borrows from the full list. Short pools yield fewer scenes than
      // drawn.
      type.scene_ids = sample(rng, pool.empty() ? all_scenes : pool, rng.range(1, 12));
    }
    r.scene_desc->scene_types.push_back(std::move(type));
  }

  for (const TerrainTypeInfo& info : kTerrainTypes) {
    TerrainType type{
        .name = std::string(info.name), .word = rng.u32() | 0xFF000000, .scene_type_indices = {}};
    const auto& pool = types_by_theme[static_cast<std::size_t>(info.theme)];
    // Uses the indices gathered above, so scene types must be finished first. A theme without
    // scene types leaves the list empty.
    type.scene_type_indices = sample(rng, pool, info.theme == Theme::kWater ? 1 : rng.range(2, 14));
    r.terrain_desc.terrain_types.push_back(std::move(type));
  }
  r.terrain_desc.words = {0x00000006, 0x00000020};
  for (auto* pairs : {&r.terrain_desc.pairs_a, &r.terrain_desc.pairs_b, &r.terrain_desc.pairs_c})
    for (int p = 0; p < 32; ++p)
      pairs->push_back({static_cast<std::uint32_t>(p), 0x05000000 + rng.below(4000)});
  for (int p = 0; p < 32; ++p) r.terrain_desc.records.push_back(words<11>(rng));
  r.region_misc = RegionMisc{words<6>(rng)};
  return r;
}

Scene make_scene(const WorldPlan& plan, std::uint32_t id) {
  Rng rng = stream(plan.options.seed, Stream::kScene, id);
  // Valid ids start at kSceneBase + 1; the base itself would make the unsigned index wrap.
  const Theme theme = plan.scene_themes[id - kSceneBase - 1];
  Scene scene{.first_word = id, .objects = {}};
  const int count = theme == Theme::kForest ? rng.range(8, 20) : rng.range(2, 14);
  for (int i = 0; i < count; ++i) scene.objects.push_back(make_object(plan, theme, rng));
  return scene;
}

}  // namespace stavemoor::worldgen
