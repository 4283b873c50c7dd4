// The outdoor terrain: one seamless height field over the global vertex grid
// (hills and coast from layered value noise, towns levelled), terrain types by
// height, moisture and cold, scene slots in patches, and roads drawn as lines
// between neighbouring towns.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "stavemoor/dat/file_type/region.h"
#include "stavemoor/dat/landblock.h"
#include "world_plan.h"

namespace stavemoor::worldgen {

// Height indices at or below this are under water.
inline constexpr int kSeaLevel = 60;

class Terrain {
 public:
  Terrain(const WorldPlan& plan, const dat::file_type::Region& region);

  // The terrain record of landblock `lb`; has_objects is left 0 for the caller.
  dat::landblock::CellLandblock cell_landblock(std::uint16_t lb) const;

  // Height index of a global vertex, towns levelled in, and its height.
  int height_index(int gx, int gy) const;
  float height(int gx, int gy) const {
    return land_heights_[static_cast<std::size_t>(height_index(gx, gy))];
  }
  bool is_town(std::uint16_t lb) const;
  bool is_land(std::uint16_t lb) const;  // the landblock's centre lies above the sea
  std::size_t town_count() const { return towns_.size(); }

 private:
  struct Town {
    int gx, gy;  // centre vertex
    int height;  // height index it is levelled to
  };

  double noise(int octave_cell, int gx, int gy, std::uint64_t salt) const;
  int raw_height_index(int gx, int gy) const;
  double moisture(int gx, int gy) const;
  std::uint8_t terrain_type(int gx, int gy, int height, bool road, bool in_town) const;
  std::size_t grid_index(int gx, int gy) const;
  void draw_road(const Town& a, const Town& b);

  const WorldPlan& plan_;
  std::array<float, dat::file_type::kLandHeightCount> land_heights_;
  std::vector<std::size_t> slot_counts_;  // scene slots of each terrain type
  int gx0_, gy0_, width_, height_;        // the rectangle's vertex grid
  std::vector<Town> towns_;
  std::vector<std::int32_t> town_at_;  // per landblock of the rectangle: index into towns_, or -1
  std::vector<std::uint8_t> road_;     // per vertex of the rectangle: road bits
};

}  // namespace stavemoor::worldgen
