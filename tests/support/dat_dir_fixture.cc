/*
 * Turns plain test values into encoded DAT records and writes them out as the archives of a DAT
 * directory. The builders ending in _bytes each fill one record structure and pass it to the
 * encoder; their results go into the id-to-bytes maps of DatDirRecords, which write_dat_dir hands
 * to write_archive one archive at a time. Region and landblock records come in two steps, so a
 * test can alter the structure before encoding it. Failures are reported through GoogleTest, not
 * returned.
 */
#include "support/dat_dir_fixture.h"

#include <gtest/gtest.h>

#include "stavemoor/dat/file_type/gfx_obj.h"
#include "stavemoor/dat/file_type/scene.h"
#include "stavemoor/dat/file_type/setup_model.h"
#include "stavemoor_dat_writer/archive_writer.h"
#include "stavemoor_dat_writer/crafted_worlds.h"
#include "stavemoor_dat_writer/gfx_obj_encoder.h"
#include "stavemoor_dat_writer/landblock_encoder.h"
#include "stavemoor_dat_writer/region_encoder.h"
#include "stavemoor_dat_writer/scene_encoder.h"
#include "stavemoor_dat_writer/setup_model_encoder.h"

namespace stavemoor::testing {

namespace fs = std::filesystem;
using namespace dat::file_type;

// The assertions leave only this function: after a failure the caller carries on, and
// write_dat_dir still tries the remaining archives. Records is an ordered map, so records are
// added by ascending id.
void write_archive(const fs::path& path, const Records& records,
                   const std::set<std::uint32_t>& compressed) {
  auto writer = dat_writer::ArchiveWriter::create(path.string());
  ASSERT_TRUE(writer) << writer.error().message();
  for (const auto& [id, bytes] : records) {
    // An id in the set that has no record here is simply not looked up, which lets one set serve
    // all three archives.
    const auto added = writer->add(id, bytes, compressed.contains(id));
    ASSERT_TRUE(added) << added.error().message();
  }
  const auto layout = writer->finish();
  ASSERT_TRUE(layout) << layout.error().message();
}

void write_dat_dir(const fs::path& dir, const DatDirRecords& records) {
  write_archive(dir / "client_portal.dat", records.portal, records.compressed);
  write_archive(dir / "client_cell_1.dat", records.cell, records.compressed);
  write_archive(dir / "client_local_English.dat", records.local, records.compressed);
}

// Both lists are taken by value because their inner vectors are moved into the region. The numbers
// in terrain_scene_types are positions in scene_type_scenes, so the order of the latter matters.
Region make_region(std::vector<std::vector<std::uint32_t>> terrain_scene_types,
                   std::vector<std::vector<std::uint32_t>> scene_type_scenes) {
  Region region;
  region.name = "Test Region";
  // Index 0 gives 50 and index 10 gives 70, so different height bytes stay distinguishable after
  // the lookup.
  for (std::size_t i = 0; i < region.land_heights.size(); ++i)
    region.land_heights[i] = 50.0f + 2.0f * static_cast<float>(i);
  region.parts_mask = 0x02;  // scene types only
  region.scene_desc.emplace();
  for (auto& scene_ids : scene_type_scenes)
    region.scene_desc->scene_types.push_back(SceneType{0, std::move(scene_ids)});
  for (auto& indices : terrain_scene_types)
    region.terrain_desc.terrain_types.push_back(TerrainType{"terrain", 0, std::move(indices)});
  return region;
}

// A failed encoding marks the test failed and yields empty bytes, so the caller continues without
// touching a missing value.
Bytes region_bytes(const Region& region) {
  auto bytes = dat_writer::encode(region);
  EXPECT_TRUE(bytes) << bytes.error().message();
  return bytes ? std::move(*bytes) : Bytes{};
}

ObjectDesc make_object(std::uint32_t obj_id, float anchor_x, float anchor_y) {
  return dat_writer::always_placed_object(obj_id, anchor_x, anchor_y);
}

Bytes scene_bytes(std::span<const ObjectDesc> objects) {
  Scene scene;
  scene.objects.assign(objects.begin(), objects.end());
  return dat_writer::encode(scene);
}

Bytes gfx_obj_bytes(std::span<const math::Vector3> vertices) {
  GfxObj gfx;
  gfx.vertex_array.vertex_type = 1;
  // Vertices are keyed by their position in the span, as 16 bits, so a list must not exceed 65536
  // entries.
  for (std::size_t i = 0; i < vertices.size(); ++i)
    gfx.vertex_array.vertices[static_cast<std::uint16_t>(i)].origin = vertices[i];
  auto bytes = dat_writer::encode(gfx);
  EXPECT_TRUE(bytes) << bytes.error().message();
  return bytes ? std::move(*bytes) : Bytes{};
}

Bytes gfx_obj_without_vertices() {
  GfxObj gfx;
  gfx.vertex_array.vertex_type = 2;
  gfx.vertex_array.unread_vertex_count = 3;
  auto bytes = dat_writer::encode(gfx);
  EXPECT_TRUE(bytes) << bytes.error().message();
  return bytes ? std::move(*bytes) : Bytes{};
}

Bytes setup_model_bytes(std::span<const std::uint32_t> parts) {
  SetupModel setup;
  setup.parts.assign(parts.begin(), parts.end());
  auto bytes = dat_writer::encode(setup);
  EXPECT_TRUE(bytes) << bytes.error().message();
  return bytes ? std::move(*bytes) : Bytes{};
}

dat::landblock::CellLandblock make_cell_landblock(std::uint16_t lb, std::uint16_t terrain,
                                                  std::uint8_t height) {
  dat::landblock::CellLandblock cell;
  cell.id = cell_landblock_id(lb);
  cell.terrain.fill(terrain);
  cell.height.fill(height);
  return cell;
}

Bytes cell_landblock_bytes(const dat::landblock::CellLandblock& cell) {
  return dat_writer::encode(cell);
}

// Buildings keep the order of the span; an empty span gives a record without buildings.
Bytes landblock_info_bytes(std::uint16_t lb, std::span<const Building> buildings) {
  dat::landblock::LandblockInfo info;
  info.id = landblock_info_id(lb);
  for (const Building& b : buildings) {
    dat::landblock::BuildInfo build;
    build.model_id = b.model_id;
    build.frame.origin = b.origin;
    build.frame.orientation = b.orientation;
    info.buildings.push_back(build);
  }
  auto bytes = dat_writer::encode(info);
  EXPECT_TRUE(bytes) << bytes.error().message();
  return bytes ? std::move(*bytes) : Bytes{};
}

}  // namespace stavemoor::testing
