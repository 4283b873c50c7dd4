/*
 * Turns a seed and a rectangle of landblocks into a height, terrain type, road bits and scene slot
 * for each vertex. The constructor does the stateful work: it places towns by the raw noise
 * heights, then draws roads, which need the full town list. The const queries afterwards read
 * those tables, and the landblock builder computes the levelled height first because the terrain
 * type depends on it. Noise is a hash of global vertex coordinates, so neighbouring landblocks
 * agree on the heights of the edge they share.
 */
#include "terrain.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "rng.h"
#include "stavemoor/common/float_convert.h"

namespace stavemoor::worldgen {
namespace {

using dat::landblock::CellLandblock;
using dat::landblock::kVerticesPerSide;

constexpr int kCellsPerSide = 8;
constexpr double kTownChance = 0.012;
constexpr int kTownRadius = 14;  // vertices levelled around a town centre
constexpr int kRoadsPerTown = 2;
constexpr int kMaxRoadLength = 48 * kCellsPerSide;
constexpr int kGridVertices = 255 * kCellsPerSide;  // global vertex coordinates span 0..2040
// Salts of the independent noise fields.
constexpr std::uint64_t kHeightSalt = 0x48, kMoistureSalt = 0x4D, kColdSalt = 0x43,
                        kPatchSalt = 0x50, kSlotSalt = 0x53;

constexpr std::uint16_t kRoadBits = 0x0003;

// Eases 0..1 with zero slope at both ends, so blends join without a crease: 0.25 gives 0.15625 and
// 0.5 gives 0.5.
double smooth(double t) { return t * t * (3 - 2 * t); }

int floor_int(double v) { return saturating_cast<int>(std::floor(v)); }

}  // namespace

// The plan is held by reference and must outlive this object.
Terrain::Terrain(const WorldPlan& plan, const dat::file_type::Region& region)
    : plan_(plan), land_heights_(region.land_heights) {
  for (const auto& type : region.terrain_desc.terrain_types)
    slot_counts_.push_back(type.scene_type_indices.size());
  const WorldOptions& o = plan.options;
  gx0_ = o.x_lo * kCellsPerSide;
  gy0_ = o.y_lo * kCellsPerSide;
  // The extra 1 is the far edge: three landblocks side by side span 25 vertices.
  width_ = (o.x_hi - o.x_lo + 1) * kCellsPerSide + 1;
  height_ = (o.y_hi - o.y_lo + 1) * kCellsPerSide + 1;
  const int nx = o.x_hi - o.x_lo + 1, ny = o.y_hi - o.y_lo + 1;
  town_at_.assign(static_cast<std::size_t>(nx * ny), -1);
  road_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);

  // A town sits at its landblock's middle vertex. Its index is taken before the push, so it is the
  // new entry's position, and its level is at least 66 even where the raw ground is under water.
  auto add_town = [&](int bx, int by) {
    const int gx = bx * kCellsPerSide + 4, gy = by * kCellsPerSide + 4;
    town_at_[static_cast<std::size_t>((bx - o.x_lo) * ny + (by - o.y_lo))] =
        static_cast<std::int32_t>(towns_.size());
    towns_.push_back({gx, gy, std::max(raw_height_index(gx, gy), kSeaLevel + 6)});
  };
  for (int bx = o.x_lo; bx <= o.x_hi; ++bx)
    for (int by = o.y_lo; by <= o.y_hi; ++by) {
      // Bit 16 keeps this stream apart from one keyed by a bare 16-bit landblock id.
      Rng rng =
          stream(o.seed, Stream::kLandblock, 0x10000u | static_cast<std::uint32_t>(bx << 8 | by));
      // In a 64 x 64 rectangle about 49 of the 4096 landblocks pass the draw, before those under
      // water are dropped.
      if (rng.chance(kTownChance) &&
          raw_height_index(bx * kCellsPerSide + 4, by * kCellsPerSide + 4) > kSeaLevel)
        add_town(bx, by);
    }
  // A rectangle that drew no town gets one in its middle landblock, on land or not.
  if (towns_.empty()) add_town((o.x_lo + o.x_hi) / 2, (o.y_lo + o.y_hi) / 2);

  // Each town's main streets, then roads to its nearest neighbours.
  for (const Town& t : towns_) {
    // Two streets cross at the centre, reaching 8 vertices each way. Road drawing ignores the
    // height field, hence the 0.
    draw_road({t.gx - 8, t.gy, 0}, {t.gx + 8, t.gy, 0});
    draw_road({t.gx, t.gy - 8, 0}, {t.gx, t.gy + 8, 0});
  }
  for (std::size_t i = 0; i < towns_.size(); ++i) {
    std::vector<std::pair<long, std::size_t>> near;
    for (std::size_t j = 0; j < towns_.size(); ++j) {
      if (i == j) continue;
      const long dx = towns_[j].gx - towns_[i].gx, dy = towns_[j].gy - towns_[i].gy;
      if (std::labs(dx) <= kMaxRoadLength && std::labs(dy) <= kMaxRoadLength)
        near.emplace_back(dx * dx + dy * dy, j);
    }
    // Pairs sort by squared distance and then by town index, so equal distances still give a fixed
    // choice.
    std::sort(near.begin(), near.end());
    for (std::size_t k = 0; k < near.size() && k < kRoadsPerTown; ++k)
      draw_road(towns_[i], towns_[near[k].second]);
  }
}

// Vertices are stored column by column, y running fastest. There is no range check, so callers
// must stay inside the rectangle.
std::size_t Terrain::grid_index(int gx, int gy) const {
  return static_cast<std::size_t>(gx - gx0_) * static_cast<std::size_t>(height_) +
         static_cast<std::size_t>(gy - gy0_);
}

// Bresenham over the vertex grid; a second row beside the line makes the road
// two vertices wide. Road never runs under water.
void Terrain::draw_road(const Town& a, const Town& b) {
  int x = a.gx, y = a.gy;
  const int dx = std::abs(b.gx - a.gx), dy = -std::abs(b.gy - a.gy);
  const int sx = a.gx < b.gx ? 1 : -1, sy = a.gy < b.gy ? 1 : -1;
  // The error term decides each step, and both axes may move at once. From (0,0) to (2,1), dx is
  // 2, dy is -1 and err starts at 1; the line visits (0,0), (1,1) and (2,1).
  int err = dx + dy;
  for (;;) {
    for (int w = 0; w < 2; ++w) {
      const int vx = x, vy = y + w;
      // Lines may leave the rectangle, as streets of a border town do, so each vertex is checked
      // before it is indexed. The sea test uses raw heights, not levelled ones.
      if (vx >= gx0_ && vx < gx0_ + width_ && vy >= gy0_ && vy < gy0_ + height_ &&
          raw_height_index(vx, vy) > kSeaLevel)
        road_[grid_index(vx, vy)] = static_cast<std::uint8_t>(w == 0 ? 1 : 2);
    }
    if (x == b.gx && y == b.gy) break;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

// Value noise on a lattice of `cell` vertices, smoothly interpolated: [0, 1).
double Terrain::noise(int cell, int gx, int gy, std::uint64_t salt) const {
  const double fx = static_cast<double>(gx) / cell, fy = static_cast<double>(gy) / cell;
  const int ix = floor_int(fx), iy = floor_int(fy);
  const double tx = smooth(fx - ix), ty = smooth(fy - iy);
  // Salt and cell size both enter the hash, so each field and each octave gets a lattice of its
  // own.
  const std::uint64_t base =
      mix64(plan_.options.seed ^ (salt << 56) ^ static_cast<std::uint64_t>(cell) << 40);
  auto corner = [&](int cx, int cy) {
    const std::uint64_t h =
        mix64(base ^ (static_cast<std::uint64_t>(cx) << 20) ^ static_cast<std::uint64_t>(cy));
    return static_cast<double>(h >> 11) * 0x1.0p-53;
  };
  const double a = corner(ix, iy), b = corner(ix + 1, iy), c = corner(ix, iy + 1),
               d = corner(ix + 1, iy + 1);
  const double top = a + (b - a) * tx, bottom = c + (d - c) * tx;
  return top + (bottom - top) * ty;
}

// The octaves are averaged by weight, then stretched about the middle, since averaged noise seldom
// nears 0 or 1. An average of 0.47 becomes 0.45 and index 115; below about 0.40 lies under water,
// and from about 0.65 up the index is 255.
int Terrain::raw_height_index(int gx, int gy) const {
  static constexpr std::array<std::pair<int, double>, 5> kOctaves{
      {{320, 1.0}, {128, 0.55}, {48, 0.3}, {20, 0.16}, {8, 0.08}}};
  double sum = 0, weight = 0;
  for (const auto& [cell, amplitude] : kOctaves) {
    sum += amplitude * noise(cell, gx, gy, kHeightSalt);
    weight += amplitude;
  }
  const double v = std::clamp((sum / weight - 0.47) * 3.0 + 0.45, 0.0, 1.0);
  return saturating_cast<int>(v * 255 + 0.5);
}

// Blends the raw height towards each nearby town's level, fully at the centre and not at all from
// 14 vertices out. At distance 7 the factor is 0.5, so raw 100 near a town at 80 gives 90. Where
// towns overlap, each blend works on the result of the one before.
int Terrain::height_index(int gx, int gy) const {
  double h = raw_height_index(gx, gy);
  const WorldOptions& o = plan_.options;
  const int ny = o.y_hi - o.y_lo + 1;
  const int bx = gx / kCellsPerSide, by = gy / kCellsPerSide;
  for (int nx = bx - 1; nx <= bx + 1; ++nx)
    for (int nyb = by - 1; nyb <= by + 1; ++nyb) {
      // Skips landblocks that have no entry in the town table. A vertex on the rectangle's far
      // edge has its own landblock outside, yet still finds towns in the last column or row.
      if (nx < o.x_lo || nx > o.x_hi || nyb < o.y_lo || nyb > o.y_hi) continue;
      const std::int32_t t =
          town_at_[static_cast<std::size_t>((nx - o.x_lo) * ny + (nyb - o.y_lo))];
      if (t < 0) continue;
      const Town& town = towns_[static_cast<std::size_t>(t)];
      const double dx = gx - town.gx, dy = gy - town.gy;
      const double d = std::sqrt(dx * dx + dy * dy);
      if (d >= kTownRadius) continue;
      const double f = smooth(1 - d / kTownRadius);
      h += (town.height - h) * f;
    }
  return std::clamp(saturating_cast<int>(h + 0.5), 0, 255);
}

// The weights add up to 1, which keeps the result in [0, 1).
double Terrain::moisture(int gx, int gy) const {
  return 0.6 * noise(200, gx, gy, kMoistureSalt) + 0.3 * noise(60, gx, gy, kMoistureSalt) +
         0.1 * noise(16, gx, gy, kMoistureSalt);
}

// The tests run in order and the first match wins: water comes before towns, so a submerged town
// vertex stays water, and towns come before beaches and snow. A road changes the type only inside
// a town.
std::uint8_t Terrain::terrain_type(int gx, int gy, int height, bool road, bool in_town) const {
  namespace t = terrain;
  const double wet = std::clamp((moisture(gx, gy) - 0.5) * 2.2 + 0.5, 0.0, 1.0);
  // Cold grows with y, from 0 to 0.8 across the full grid, and noise shifts it by up to 0.25
  // either way.
  const double cold =
      static_cast<double>(gy) / kGridVertices * 0.8 + (noise(90, gx, gy, kColdSalt) - 0.5) * 0.5;
  const double patch = noise(10, gx, gy, kPatchSalt);
  // Splits the patch value into equal ranges, one per choice: 0.4 with three choices selects the
  // second. A type listed twice covers two ranges and so more ground.
  auto pick = [&](std::initializer_list<std::uint8_t> choices) {
    const std::size_t i = std::min(
        choices.size() - 1, static_cast<std::size_t>(
                                saturating_cast<int>(patch * static_cast<double>(choices.size()))));
    return *(choices.begin() + static_cast<std::ptrdiff_t>(i));
  };
  if (height <= kSeaLevel - 20) return t::kOcean;
  if (height <= kSeaLevel) return wet > 0.65 ? t::kLagoon : t::kShallows;
  if (in_town) return road ? t::kPaving : pick({t::kFarmland, t::kClay, t::kMeadow});
  if (height <= kSeaLevel + 6) return wet > 0.6 ? t::kTidalFlat : wet < 0.3 ? t::kDunes : t::kBeach;
  if (height > 225 || (cold > 0.75 && height > 150))
    return pick({t::kSnowfield, t::kGlacier, t::kPackIce});
  if (height > 190) return cold > 0.6 ? t::kSnowfield : pick({t::kBareRock, t::kBasalt, t::kScree});
  if (height > 130) {
    if (wet > 0.55) return pick({t::kWoodland, t::kMoss, t::kWoodland});
    if (wet > 0.3) return pick({t::kHeath, t::kScree, t::kShale});
    return pick({t::kBadlands, t::kCinders, t::kAsh});
  }
  if (cold > 0.8) return pick({t::kSnowfield, t::kPackIce});
  if (wet > 0.78) return pick({t::kMarsh, t::kBog, t::kMudflat, t::kLake});
  if (wet > 0.52) return pick({t::kWoodland, t::kTallGrass, t::kMoss, t::kWoodland});
  if (wet > 0.3) return pick({t::kMeadow, t::kHeath, t::kFarmland, t::kMeadow});
  return pick({t::kDryEarth, t::kStonyDesert, t::kBadlands, t::kDunes});
}

bool Terrain::is_town(std::uint16_t lb) const {
  const WorldOptions& o = plan_.options;
  const int bx = lb >> 8, by = lb & 0xFF;
  // The check comes before the table lookup, so a landblock outside the rectangle is simply not a
  // town.
  if (bx < o.x_lo || bx > o.x_hi || by < o.y_lo || by > o.y_hi) return false;
  return town_at_[static_cast<std::size_t>((bx - o.x_lo) * (o.y_hi - o.y_lo + 1) +
                                           (by - o.y_lo))] >= 0;
}

bool Terrain::is_land(std::uint16_t lb) const {
  // Uses the levelled height, so a town's landblock counts as land even where the raw ground is
  // sea.
  return height_index((lb >> 8) * kCellsPerSide + 4, (lb & 0xFF) * kCellsPerSide + 4) > kSeaLevel;
}

// The landblock must lie inside the plan's rectangle, because the road lookup has no range check.
CellLandblock Terrain::cell_landblock(std::uint16_t lb) const {
  CellLandblock cell;
  cell.id = static_cast<std::uint32_t>(lb) << 16 | 0xFFFF;
  const bool town = is_town(lb);
  const int bx = lb >> 8, by = lb & 0xFF;
  for (int x = 0; x < kVerticesPerSide; ++x)
    for (int y = 0; y < kVerticesPerSide; ++y) {
      const int gx = bx * kCellsPerSide + x, gy = by * kCellsPerSide + y;
      const int height = height_index(gx, gy);
      const std::uint8_t road = road_[grid_index(gx, gy)];
      // Limits town types to vertices 1 to 7 on each axis. Edge vertices belong to the neighbours
      // too, which would work out a different type for them.
      const bool in_town = town && std::abs(x - 4) <= 3 && std::abs(y - 4) <= 3;
      const std::uint8_t type = terrain_type(gx, gy, height, road != 0, in_town);
      // Scene slots come in patches; a few vertices name a slot the type lacks.
      const std::size_t slots = slot_counts_[type];
      std::uint32_t slot = 0;
      if (slots > 0) {
        const double patch = noise(5, gx, gy, kSlotSalt);
        slot = std::min<std::uint32_t>(
            static_cast<std::uint32_t>(slots - 1),
            saturating_cast<std::uint32_t>(patch * static_cast<double>(slots)));
        // About one vertex in fifty gets the slot just past the last valid one, capped at 31, the
        // largest value five bits hold. Hashing global coordinates makes both landblocks on an
        // edge agree.
        if (mix64(plan_.options.seed ^ kSlotSalt ^
                  (static_cast<std::uint64_t>(gx) << 32 | static_cast<std::uint32_t>(gy))) %
                50 ==
            0)
          slot = static_cast<std::uint32_t>(std::min<std::size_t>(slots, 31));
      }
      const std::size_t i = static_cast<std::size_t>(x * kVerticesPerSide + y);
      // Road takes bits 0 and 1, type bits 2 to 6 and slot bits 11 to 15: slot 3, type 21 and road
      // 1 give 6144 + 84 + 1 = 0x1855.
      cell.terrain[i] = static_cast<std::uint16_t>(
          slot << 11 | static_cast<std::uint32_t>(type) << 2 | (road & kRoadBits));
      cell.height[i] = static_cast<std::uint8_t>(height);
    }
  return cell;
}

}  // namespace stavemoor::worldgen
