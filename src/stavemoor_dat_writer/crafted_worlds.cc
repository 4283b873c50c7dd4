/*
 * Generates small sets of archives whose records make a reader do much work for little stored
 * data: one mesh repeated in a model, one scene with many objects, or one long block chain shared
 * by all landblocks. Each public writer fills a map of portal records, passes it to write_world
 * for the three archives, and returns the landblock range to ask for. The region record leads to
 * the scene stored under kSceneId, and the scene's objects lead to a mesh or model. The target
 * directory must already exist, since only files are created.
 */
#include "stavemoor_dat_writer/crafted_worlds.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <map>
#include <span>
#include <vector>

#include "stavemoor/dat/file_type/gfx_obj.h"
#include "stavemoor/dat/file_type/region.h"
#include "stavemoor/dat/file_type/scene.h"
#include "stavemoor/dat/file_type/setup_model.h"
#include "stavemoor/dat/landblock.h"
#include "stavemoor_dat_writer/archive_damage.h"
#include "stavemoor_dat_writer/archive_writer.h"
#include "stavemoor_dat_writer/gfx_obj_encoder.h"
#include "stavemoor_dat_writer/landblock_encoder.h"
#include "stavemoor_dat_writer/region_encoder.h"
#include "stavemoor_dat_writer/scene_encoder.h"
#include "stavemoor_dat_writer/setup_model_encoder.h"

namespace stavemoor::dat_writer {
namespace {

namespace fs = std::filesystem;
using namespace dat::file_type;
using Bytes = std::vector<std::uint8_t>;
using Records = std::map<std::uint32_t, Bytes>;

constexpr std::uint32_t kRegionId = 0x13000000;
// Named by the region record and used as the key of each world's Scene; the two must agree or the
// region points at a missing record.
constexpr std::uint32_t kSceneId = 0x12000001;
constexpr std::uint32_t kGfxObjId = 0x01000001;
constexpr std::uint32_t kSetupModelId = 0x02000001;

// Small deterministic numbers: the same arguments give the same archives.
class Lcg {
 public:
  // Unsigned arithmetic wraps modulo 2^32. The first value from state 1 is 1015568748; unit drops
  // its low 8 bits, leaving 24 that a float holds exactly, so unit(24) gives about 5.675.
  std::uint32_t next() { return state_ = state_ * 1664525u + 1013904223u; }
  // Uniform in [0, range).
  float unit(float range) { return static_cast<float>(next() >> 8) / 16777216.0f * range; }

 private:
  std::uint32_t state_ = 1;
};

// One terrain type and one scene type, whose only Scene is kSceneId.
Result<Bytes> region_bytes() {
  Region region;
  region.name = "Crafted";
  region.parts_mask = 0x02;  // scene types only
  // scene_desc is optional and has to exist before a scene type can be added.
  region.scene_desc.emplace();
  region.scene_desc->scene_types.push_back(SceneType{0, {kSceneId}});
  region.terrain_desc.terrain_types.push_back(TerrainType{"crafted", 0, {0}});
  return encode(region);
}

Result<Bytes> gfx_obj_bytes(std::span<const math::Vector3> vertices) {
  // Holds vertices only, with no polygons or trees. Keys are the u16 positions in the span, so a
  // mesh has room for 65536 distinct vertices.
  GfxObj gfx;
  // The type whose vertices are stored; write_vertex_array refuses vertices under another type.
  gfx.vertex_array.vertex_type = 1;
  for (std::size_t i = 0; i < vertices.size(); ++i)
    gfx.vertex_array.vertices[static_cast<std::uint16_t>(i)].origin = vertices[i];
  return encode(gfx);
}

// A mesh of `count` vertices on a circle of radius 2: every one of them is
// extreme in some direction, so no outline can leave any out.
std::vector<math::Vector3> circle_vertices(std::uint32_t count) {
  std::vector<math::Vector3> vertices(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    // Evaluated in double and narrowed only at the end. A count of 4 gives angles of 0, 90, 180
    // and 270 degrees, so roughly (2, 0), (0, 2), (-2, 0) and (0, -2).
    const double angle = 6.283185307179586 * i / count;
    vertices[i] = {static_cast<float>(2 * std::cos(angle)), static_cast<float>(2 * std::sin(angle)),
                   0};
  }
  return vertices;
}

// A mesh of `count` vertices scattered in a cube of side `extent`.
std::vector<math::Vector3> scattered_vertices(std::uint32_t count, float extent) {
  Lcg rng;
  std::vector<math::Vector3> vertices(count);
  // The braces guarantee left-to-right evaluation, so x, y and z take successive draws. Swapping
  // the braces for a plain function call would lose that order. Each call starts a new generator,
  // so equal arguments repeat the same mesh.
  for (math::Vector3& v : vertices) v = {rng.unit(extent), rng.unit(extent), rng.unit(extent)};
  return vertices;
}

// The CellLandblock ids of a side × side square from 0x0000, and the
// --landblocks text that names the same square.
std::vector<std::uint32_t> landblock_ids(std::uint32_t side) {
  // x fills the top byte and y the next, so side may be at most 256. A side of 2 gives 0x0000FFFF,
  // 0x0001FFFF, 0x0100FFFF and 0x0101FFFF, already ascending.
  std::vector<std::uint32_t> ids;
  for (std::uint32_t x = 0; x < side; ++x)
    for (std::uint32_t y = 0; y < side; ++y) ids.push_back((x << 24) | (y << 16) | 0xFFFF);
  return ids;
}

// Needs side to be at least 1, since the last coordinate is side - 1: a side of 16 gives
// 0x0000..0x0F0F.
std::string landblock_spec(std::uint32_t side) {
  return fmt::format("0x0000..0x{:02X}{:02X}", side - 1, side - 1);
}

// Flat terrain of terrain type 0 and scene slot 0 everywhere.
Bytes flat_cell_landblock(std::uint32_t id) {
  dat::landblock::CellLandblock cell;
  cell.id = id;
  return encode(cell);
}

// Stores the records uncompressed, in id order. An empty map still gives a valid call sequence:
// the archive then has a header with root 0 and no directory.
Result<void> write_records(const fs::path& path, const Records& records,
                           std::uint32_t block_size = 1024) {
  STAVEMOOR_ASSIGN_OR_RETURN(ArchiveWriter writer,
                             ArchiveWriter::create(path.string(), {.block_size = block_size}));
  for (const auto& [id, bytes] : records) STAVEMOOR_RETURN_IF_ERROR(writer.add(id, bytes));
  STAVEMOOR_RETURN_IF_ERROR(writer.finish());
  return {};
}

Result<void> write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    return std::unexpected(
        Error::from_errno(errno).context(fmt::format("create `{}`", path.string())));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved first because close may overwrite errno.
      const int error = errno;
      ::close(fd);
      return std::unexpected(
          Error::from_errno(error).context(fmt::format("write `{}`", path.string())));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return std::unexpected(Error::from_errno(errno));
  return {};
}

// The portal records and the three archives around them, every landblock flat.
Result<void> write_world(const fs::path& dir, Records portal, std::uint32_t side) {
  // The region is added here, to the by-value copy, so callers supply only their scene, meshes and
  // models.
  STAVEMOOR_ASSIGN_OR_RETURN(portal[kRegionId], region_bytes());
  Records cell;
  for (const std::uint32_t id : landblock_ids(side)) cell[id] = flat_cell_landblock(id);
  STAVEMOOR_RETURN_IF_ERROR(write_records(dir / "client_portal.dat", portal));
  STAVEMOOR_RETURN_IF_ERROR(write_records(dir / "client_cell_1.dat", cell, 256));
  return write_records(dir / "client_local_English.dat", {});
}

}  // namespace

// The fixed values remove variation: equal scale bounds pin the scale at 1, max_rotation is 0, and
// a slope of 0 lies inside the accepted range.
ObjectDesc always_placed_object(std::uint32_t obj_id, float anchor_x, float anchor_y) {
  ObjectDesc o;
  o.obj_id = obj_id;
  o.anchor.origin = {anchor_x, anchor_y, 0};
  o.anchor.orientation = {1, 0, 0, 0};
  o.frequency = 1;
  o.min_scale = 1;
  o.max_scale = 1;
  o.max_rotation = 0;
  o.min_slope = 0;
  o.max_slope = 1.6f;
  return o;
}

// The mesh is stored once but named `repeats` times: 1000 repeats of 1000 vertices refer to a
// million vertices for each placed object, while the model record grows only by one id per repeat.
Result<std::string> write_repeated_parts_world(const fs::path& dir, std::uint32_t repeats,
                                               std::uint32_t vertices, std::uint32_t side) {
  Records portal;
  STAVEMOOR_ASSIGN_OR_RETURN(portal[kGfxObjId], gfx_obj_bytes(circle_vertices(vertices)));
  SetupModel setup;
  setup.parts.assign(repeats, kGfxObjId);
  STAVEMOOR_ASSIGN_OR_RETURN(portal[kSetupModelId], encode(setup));
  const ObjectDesc object = always_placed_object(kSetupModelId, 12, 12);
  portal[kSceneId] = encode(Scene{.first_word = 0, .objects = {object}});
  STAVEMOOR_RETURN_IF_ERROR(write_world(dir, std::move(portal), side));
  return landblock_spec(side);
}

// All objects share one tiny mesh, so the size lies in the Scene record alone. That record is
// stored once however large `side` is.
Result<std::string> write_huge_scene_world(const fs::path& dir, std::uint32_t objects,
                                           std::uint32_t side) {
  Records portal;
  STAVEMOOR_ASSIGN_OR_RETURN(portal[kGfxObjId], gfx_obj_bytes(scattered_vertices(4, 0.05f)));
  Scene scene;
  Lcg rng;
  for (std::uint32_t i = 0; i < objects; ++i)
    scene.objects.push_back(always_placed_object(kGfxObjId, rng.unit(24), rng.unit(24)));
  portal[kSceneId] = encode(scene);
  STAVEMOOR_RETURN_IF_ERROR(write_world(dir, std::move(portal), side));
  return landblock_spec(side);
}

// Needs side to be at least 1, because the first landblock supplies the shared payload.
Result<std::string> write_scattered_chain_world(const fs::path& dir, std::uint32_t chain_blocks,
                                                std::uint32_t side) {
  Records portal;
  STAVEMOOR_ASSIGN_OR_RETURN(portal[kGfxObjId], gfx_obj_bytes(scattered_vertices(4, 0.5f)));
  portal[kSceneId] =
      encode(Scene{.first_word = 0, .objects = {always_placed_object(kGfxObjId, 12, 12)}});
  // Must come before the cell archive is built below: it writes a plain client_cell_1.dat, which
  // the final write_file replaces.
  STAVEMOOR_RETURN_IF_ERROR(write_world(dir, std::move(portal), side));

  // One payload byte per 5-byte block; a decoder ignores the bytes after its last field.
  constexpr std::uint32_t kBlockSize = 5;
  const std::vector<std::uint32_t> ids = landblock_ids(side);
  Bytes terrain = flat_cell_landblock(ids.front());
  // With one payload byte per block the chain has as many blocks as the record has bytes, so 10000
  // blocks take 50000 bytes. The padding is zeros, and a record already longer than chain_blocks
  // is not cut.
  if (terrain.size() < chain_blocks) terrain.resize(chain_blocks);
  STAVEMOOR_ASSIGN_OR_RETURN(ArchiveWriter writer,
                             ArchiveWriter::in_memory({.block_size = kBlockSize}));
  STAVEMOOR_ASSIGN_OR_RETURN(const dat::DatFileEntry shared, writer.add(ids.front(), terrain));
  for (std::size_t i = 1; i < ids.size(); ++i) {
    // Copies offset and size and changes only the id, so every landblock lists the same chain and
    // nothing more is stored.
    dat::DatFileEntry entry = shared;
    entry.id = ids[i];
    writer.add_entry(entry);
  }
  STAVEMOOR_ASSIGN_OR_RETURN(const ArchiveLayout layout, writer.finish());
  Bytes file = std::move(writer).take_bytes();
  // Done after finish because it needs the layout and the complete image. The first block keeps
  // its place, so the shared entries' offset stays right.
  if (!reverse_chain(file, layout, shared))
    return std::unexpected(Error("chain outside the archive"));
  STAVEMOOR_RETURN_IF_ERROR(write_file(dir / "client_cell_1.dat", file));
  return landblock_spec(side);
}

}  // namespace stavemoor::dat_writer
