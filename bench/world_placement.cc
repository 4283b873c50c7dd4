// The placement engine alone over a whole world, for comparing engine changes
// on a machine too noisy for whole-run timings: every landblock's records are
// decoded into memory first, then each round bakes them all in order with the
// run's caches (warmed by the first round) and prints its seconds. Between
// landblocks it overwrites 2 MiB, as a bake's file I/O evicts much of the
// engine's data: with it, the engine's time comes close to its share of a
// whole bake; without, it is about a fifth lower.
//
//   world-placement DAT_DIR [ROUNDS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "stavemoor_baker/footprints.h"
#include "stavemoor_baker/object_caches.h"
#include "stavemoor/dat/cursor.h"
#include "stavemoor/dat/dat_database.h"
#include "stavemoor/dat/file_type/region.h"
#include "stavemoor/dat/landblock.h"
#include "stavemoor/scenery_bake/bake_landblock.h"

namespace {

using namespace stavemoor;

constexpr std::size_t kPollution = 2 * 1024 * 1024;

template <typename T>
T or_die(T&& value, const char* what) {
  if (!value) {
    std::fprintf(stderr, "world-placement: %s failed\n", what);
    std::exit(1);
  }
  return std::move(value);
}

struct Landblock {
  std::uint32_t id;
  dat::landblock::CellLandblock cell;
  std::vector<scenery_bake::Rect> footprints;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: world-placement DAT_DIR [ROUNDS]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  auto portal = or_die(dat::DatDatabase::open(dir + "/client_portal.dat"), "open portal");
  auto cell = or_die(dat::DatDatabase::open(dir + "/client_cell_1.dat"), "open cell");
  const auto region_bytes = or_die(portal->get_file(0x13000000), "Region fetch");
  dat::Cursor cursor(*region_bytes);
  const auto region = or_die(dat::file_type::Region::unpack(cursor), "Region decode");

  baker::SceneCache scenes;
  baker::MeshCache meshes;
  std::vector<Landblock> world;
  for (std::uint32_t lb = 0; lb < 0x10000; ++lb) {
    const auto bytes = cell->get_file(lb << 16 | 0xFFFF);
    if (!bytes) continue;
    auto decoded = dat::landblock::CellLandblock::unpack(*bytes);
    if (!decoded) continue;
    Landblock l{lb << 16, std::move(*decoded), {}};
    if (const auto info_bytes = cell->get_file(lb << 16 | 0xFFFE)) {
      if (const auto info = dat::landblock::LandblockInfo::unpack(*info_bytes))
        l.footprints = baker::building_footprints(info->buildings, meshes, *portal);
    }
    world.push_back(std::move(l));
  }

  baker::CachedSceneLookup scene_lookup(scenes, *portal);
  baker::CachedMeshLookup mesh_lookup(meshes, *portal);
  std::vector<char> pollution(kPollution);
  for (int round = 0; round <= rounds; ++round) {
    std::uint64_t placed = 0;
    std::chrono::duration<double> engine{0};
    for (const Landblock& l : world) {
      std::memset(pollution.data(), round + static_cast<int>(placed), pollution.size());
      const auto start = std::chrono::steady_clock::now();
      placed += scenery_bake::bake_landblock_impl(*region, l.cell, l.id, scene_lookup, mesh_lookup,
                                                  l.footprints, false)
                    .size();
      engine += std::chrono::steady_clock::now() - start;
    }
    // Round 0 only fills the caches.
    if (round > 0)
      std::printf("%.3f s, %llu placements\n", engine.count(),
                  static_cast<unsigned long long>(placed));
  }
  return 0;
}
