// Test DAT directories: the three archives written from records with the
// archive writer and the record encoders, plus builders for the records a
// small bake needs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <span>
#include <vector>

#include "stavemoor/common/math.h"
#include "stavemoor/dat/file_type/object_desc.h"
#include "stavemoor/dat/file_type/region.h"
#include "stavemoor/dat/landblock.h"

namespace stavemoor::testing {

using Bytes = std::vector<std::uint8_t>;
using Records = std::map<std::uint32_t, Bytes>;

struct DatDirRecords {
  Records portal;
  Records cell;
  Records local;
  std::set<std::uint32_t> compressed;  // ids stored compressed, in whichever archive
};

inline constexpr std::uint32_t kRegionId = 0x13000000;

using dat::landblock::cell_landblock_id;
using dat::landblock::landblock_info_id;

// Writes one archive; a failure is reported as a test failure.
void write_archive(const std::filesystem::path& path, const Records& records,
                   const std::set<std::uint32_t>& compressed = {});

// client_portal.dat, client_cell_1.dat and client_local_English.dat in `dir`.
void write_dat_dir(const std::filesystem::path& dir, const DatDirRecords& records);

// A Region with land height table entry i = 50 + 2·i, the given terrain types
// (their scene-type index lists) and scene types (their Scene id lists).
dat::file_type::Region make_region(std::vector<std::vector<std::uint32_t>> terrain_scene_types,
                                   std::vector<std::vector<std::uint32_t>> scene_type_scenes);
Bytes region_bytes(const dat::file_type::Region& region);

// An ObjectDesc that is always placed where its offsets lead: frequency 1,
// scale 1, no rotation, slopes 0..1.6.
dat::file_type::ObjectDesc make_object(std::uint32_t obj_id, float anchor_x, float anchor_y);
Bytes scene_bytes(std::span<const dat::file_type::ObjectDesc> objects);

// A GfxObj whose vertex table holds `vertices` (vertex_type 1), and one whose
// vertex_type is 2 (no vertex entries at all).
Bytes gfx_obj_bytes(std::span<const math::Vector3> vertices);
Bytes gfx_obj_without_vertices();
Bytes setup_model_bytes(std::span<const std::uint32_t> parts);

// Every terrain word `terrain`, every height byte `height`.
dat::landblock::CellLandblock make_cell_landblock(std::uint16_t lb, std::uint16_t terrain,
                                                  std::uint8_t height = 0);
Bytes cell_landblock_bytes(const dat::landblock::CellLandblock& cell);

struct Building {
  std::uint32_t model_id;
  math::Vector3 origin;
  math::Quaternion orientation{1, 0, 0, 0};
};
Bytes landblock_info_bytes(std::uint16_t lb, std::span<const Building> buildings);

}  // namespace stavemoor::testing
