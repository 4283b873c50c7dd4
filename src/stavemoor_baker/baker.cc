/*
 * Turns a pair of archives and a Region id into a baker that answers one landblock at a time.
 * Opening decodes the Region and derives the scene tables; a bake then reads terrain and buildings
 * from the cell archive and hands them to the placement engine, which pulls Scenes and meshes from
 * the portal archive through caches held in the shared state. Those caches answer a failed read as
 * an absent record and keep the failure aside, so the loading and placing steps check for one both
 * before and after their work.
 */
#include "stavemoor/baker/baker.h"

#include <fmt/format.h>

#include <filesystem>
#include <utility>

#include "engine_inputs.h"
#include "footprints.h"
#include "object_caches.h"
#include "stavemoor/dat/landblock.h"
#include "stavemoor/scenery_bake/bake_landblock.h"

namespace stavemoor::baker {
namespace {

using dat::landblock::CellLandblock;
using dat::landblock::LandblockInfo;

// Unlike the landblock records, the Region is mandatory: a failed fetch or decode ends the
// opening. A failed fetch keeps its own error kind, while a failed decode is always reported as
// kRecordCorrupt.
Result<dat::file_type::Region> load_region(const dat::DatDatabase& portal, std::uint32_t id) {
  auto bytes = portal.get_file(id);
  if (!bytes)
    return std::unexpected(bytes.error().to_error().context(
        fmt::format("fetch Region 0x{:08X} from {}", id, kPortalArchive.short_name),
        fmt::format("fetch Region 0x{:08X} from {}", id, kPortalArchive.file_name)));
  auto region = dat::file_type::Region::unpack(*bytes);
  if (!region)
    return std::unexpected(Error(ErrorKind::kRecordCorrupt, region.error().to_string())
                               .context(fmt::format("parse Region 0x{:08X}", id)));
  return std::move(*region);
}

// A fetch whose failure is tolerated as "no record", unless the system
// itself failed the read: that says nothing about the archive and ends the bake.
Result<std::optional<std::vector<std::uint8_t>>> fetch_tolerant(const dat::DatDatabase& archive,
                                                                std::uint32_t id,
                                                                std::string_view record) {
  auto bytes = archive.get_file(id);
  if (bytes) return std::move(*bytes);
  if (bytes.error().is_system_failure())
    return std::unexpected(bytes.error().to_error().context(
        fmt::format("fetch {} 0x{:08X} from {}", record, id, kCellArchive.short_name),
        fmt::format("fetch {} 0x{:08X} from {}", record, id, kCellArchive.file_name)));
  // An empty optional is a success value, so callers must test it separately from the error.
  return std::nullopt;
}

}  // namespace

Result<void> check_dat_dir(const std::string& dat_dir) {
  // Only the empty string is refused here; a directory that does not exist shows up later, when
  // open_archive fails to open the file.
  if (dat_dir.empty())
    return std::unexpected(Error(ErrorKind::kUsage, "dat_dir `` is not a directory"));
  return {};
}

Result<dat::DatDatabase> open_archive(const std::string& dat_dir, const ArchiveFile& file) {
  STAVEMOOR_RETURN_IF_ERROR(check_dat_dir(dat_dir));
  const std::string path = (std::filesystem::path(dat_dir) / file.file_name).string();
  auto archive = dat::DatDatabase::open(path);
  if (!archive) {
    // Opening reads the container alone (header, directory): a part of it
    // that does not decode is the archive's fault, not a record's.
    Error error = archive.error().to_error();
    // Other kinds pass through unchanged, so only decoding and lookup failures are relabelled.
    if (error.kind() == ErrorKind::kRecordCorrupt || error.kind() == ErrorKind::kRecordMissing)
      error = std::move(error).with_kind(ErrorKind::kArchiveUnreadable);
    return std::unexpected(std::move(error).context(fmt::format("open {}", path)));
  }
  return std::move(*archive);
}

// Member order matters, because members are initialised in declaration order: tables reads the
// region member, not the moved-from parameter, and the two lookups take the caches and portal
// declared above them. The call to scene_tables is qualified because the plain name would find the
// member function Baker::scene_tables.
struct Baker::State {
  State(dat::DatDatabase portal_archive, dat::DatDatabase cell_archive, std::uint32_t id,
        dat::file_type::Region decoded)
      : portal(std::move(portal_archive)),
        cell(std::move(cell_archive)),
        region_id(id),
        region(std::move(decoded)),
        tables(baker::scene_tables(region)),
        scene_lookup(scenes, portal),
        mesh_lookup(meshes, portal) {}

  dat::DatDatabase portal;
  dat::DatDatabase cell;
  std::uint32_t region_id;
  dat::file_type::Region region;
  scenery_bake::SceneTables tables;
  SceneCache scenes;
  MeshCache meshes;
  CachedSceneLookup scene_lookup;
  CachedMeshLookup mesh_lookup;
};

// The special members are defined here, where State is complete, because unique_ptr needs the full
// type to delete it. A moved-from Baker holds a null state_ that the other methods would
// dereference, so only destroy it or assign to it.
Baker::Baker(std::unique_ptr<State> state) : state_(std::move(state)) {}
Baker::Baker(Baker&&) noexcept = default;
Baker& Baker::operator=(Baker&&) noexcept = default;
Baker::~Baker() = default;

Result<Baker> Baker::open(const std::string& dat_dir, std::uint32_t region_id) {
  // The portal is opened first, so when both archives are unusable the error names the portal
  // file.
  STAVEMOOR_ASSIGN_OR_RETURN(dat::DatDatabase portal, open_archive(dat_dir, kPortalArchive));
  STAVEMOOR_ASSIGN_OR_RETURN(dat::DatDatabase cell, open_archive(dat_dir, kCellArchive));
  return from_archives(std::move(portal), std::move(cell), region_id);
}

Result<Baker> Baker::from_archives(dat::DatDatabase portal, dat::DatDatabase cell,
                                   std::uint32_t region_id) {
  // The Region must be read before portal is moved into the state below.
  STAVEMOOR_ASSIGN_OR_RETURN(dat::file_type::Region region, load_region(portal, region_id));
  // The caches point into the state, so it lives on the heap and never moves.
  return Baker(
      std::make_unique<State>(std::move(portal), std::move(cell), region_id, std::move(region)));
}

Result<std::optional<LandblockInputs>> Baker::load_landblock(std::uint16_t landblock) {
  State& s = *state_;
  // A failure kept by the caches from an earlier call stops this one before it reads the cell
  // archive.
  STAVEMOOR_RETURN_IF_ERROR(check_reads());
  const std::uint32_t terrain_id = dat::landblock::cell_landblock_id(landblock);
  STAVEMOOR_ASSIGN_OR_RETURN(const auto bytes, fetch_tolerant(s.cell, terrain_id, "CellLandblock"));
  if (!bytes) return std::nullopt;
  const auto cell = CellLandblock::unpack(*bytes);
  if (!cell)
    return std::unexpected(
        cell.error().to_error().context(fmt::format("parse CellLandblock 0x{:08X}", terrain_id)));

  LandblockInputs inputs{.landblock = landblock,
                         .terrain = landblock_terrain(*cell),
                         .footprints = {},
                         .buildings_error = std::nullopt};
  // A missing buildings record means no buildings; an undecodable one is
  // reported and treated the same.
  STAVEMOOR_ASSIGN_OR_RETURN(
      const auto info_bytes,
      fetch_tolerant(s.cell, dat::landblock::landblock_info_id(landblock), "LandblockInfo"));
  if (info_bytes) {
    // The building list comes from the cell archive, but the meshes behind the footprints come
    // from the portal through the shared cache, so later placement reuses them.
    if (const auto info = LandblockInfo::unpack(*info_bytes)) {
      inputs.footprints = building_footprints(info->buildings, s.meshes, s.portal);
    } else {
      inputs.buildings_error = info.error();
    }
  }
  // Building meshes may have just been loaded. Without this second check, a failed mesh read would
  // pass for a building without a mesh and its footprint would silently be missing.
  STAVEMOOR_RETURN_IF_ERROR(check_reads());
  return inputs;
}

Result<std::vector<scenery_bake::Placement>> Baker::place(
    const LandblockInputs& inputs, scenery_bake::BakeMode mode,
    scenery_bake::PlacementObserver* observer) {
  State& s = *state_;
  STAVEMOOR_RETURN_IF_ERROR(check_reads());
  // The landblock number goes into the high half of a 32-bit id: 0xA9B4 becomes 0xA9B40000.
  std::vector<scenery_bake::Placement> placements = scenery_bake::bake_landblock_impl(
      s.tables, inputs.terrain, std::uint32_t{inputs.landblock} << 16, s.scene_lookup,
      s.mesh_lookup, inputs.footprints, mode, observer);
  // The engine sees a failed Scene or mesh read as a missing one, so placements computed after
  // such a read are discarded here.
  STAVEMOOR_RETURN_IF_ERROR(check_reads());
  return placements;
}

// Looks at the Scene cache first, then the mesh cache. Reporting does not clear the stored
// failure, so later calls meet it again.
Result<void> Baker::check_reads() const {
  const State& s = *state_;
  for (const auto* failure : {&s.scenes.system_failure(), &s.meshes.system_failure()}) {
    if (*failure)
      return std::unexpected((*failure)->to_error().context(
          fmt::format("read Scenes and meshes from {}", kPortalArchive.short_name),
          fmt::format("read Scenes and meshes from {}", kPortalArchive.file_name)));
  }
  return {};
}

Result<std::optional<LandblockBake>> Baker::bake(std::uint16_t landblock,
                                                 scenery_bake::BakeMode mode) {
  STAVEMOOR_ASSIGN_OR_RETURN(std::optional<LandblockInputs> inputs, load_landblock(landblock));
  // A landblock without a terrain record is passed on as an empty success, not as an error.
  if (!inputs) return std::nullopt;
  STAVEMOOR_ASSIGN_OR_RETURN(std::vector<scenery_bake::Placement> placements, place(*inputs, mode));
  // buildings_error can be moved out because place has finished with the inputs.
  LandblockBake baked{.placements = std::move(placements),
                      .footprint_count = inputs->footprints.size(),
                      .buildings_error = std::move(inputs->buildings_error)};
  return baked;
}

std::uint32_t Baker::region_id() const { return state_->region_id; }
// The references returned here and below point into the heap state, so they survive a move of the
// Baker but not its destruction.
const dat::file_type::Region& Baker::region() const { return state_->region; }
const scenery_bake::SceneTables& Baker::scene_tables() const { return state_->tables; }
const dat::DatDatabase& Baker::portal() const { return state_->portal; }
const dat::DatDatabase& Baker::cell() const { return state_->cell; }
// Not const, since a query may load a mesh into the cache. A system read failure met through it
// makes later load_landblock and place calls fail too.
scenery_bake::MeshLookup& Baker::mesh_lookup() { return state_->mesh_lookup; }

}  // namespace stavemoor::baker
