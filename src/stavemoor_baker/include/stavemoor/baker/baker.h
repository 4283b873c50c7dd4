// Bakes the scenery of landblocks in-process, exactly as the scenery-bake
// command does: one object owns the portal and cell archives, the decoded
// Region, the Scene and mesh caches, and answers one landblock at a time.
//
//   auto baker = stavemoor::baker::Baker::open("/srv/dats");
//   if (!baker) { /* baker.error().chain() says why */ }
//   auto baked = baker->bake(0xA9B4, stavemoor::scenery_bake::BakeMode::kAceCompat);
//   if (baked && *baked) for (const auto& p : (*baked)->placements) { ... }
//
// No logging and no global state: bakers are independent of each other. One
// baker is not safe to use from several threads at once (its caches grow).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "stavemoor/baker/archive_files.h"
#include "stavemoor/common/error.h"
#include "stavemoor/common/export.h"
#include "stavemoor/dat/dat_database.h"
#include "stavemoor/dat/dat_error.h"
#include "stavemoor/dat/file_type/region.h"
#include "stavemoor/scenery_bake/bake_mode.h"
#include "stavemoor/scenery_bake/placement.h"
#include "stavemoor/scenery_bake/placement_observer.h"
#include "stavemoor/scenery_bake/terrain.h"

namespace stavemoor::baker {

// What the engine needs of one landblock, read from the cell archive.
struct LandblockInputs {
  std::uint16_t landblock = 0;
  scenery_bake::LandblockTerrain terrain;
  // Ground rectangles of the buildings that have a mesh, in building order.
  std::vector<scenery_bake::Rect> footprints{};
  // Set when the buildings record exists but does not decode: the landblock
  // is then baked as if it had no buildings (the command warns about it).
  std::optional<dat::DatError> buildings_error{};
};

// One baked landblock.
struct LandblockBake {
  std::vector<scenery_bake::Placement> placements;  // in engine order
  std::size_t footprint_count = 0;                  // buildings that blocked scenery
  std::optional<dat::DatError> buildings_error;     // as in LandblockInputs
};

// A DAT directory given as "" is refused ("dat_dir `` is not a directory", as
// scenery-bake says of --dat-dir): joined to a file name it would silently
// be the current directory.
[[nodiscard]] STAVEMOOR_EXPORT Result<void> check_dat_dir(const std::string& dat_dir);

// Opens `file` of the DAT directory; fails as "open {path}" with the cause.
[[nodiscard]] STAVEMOOR_EXPORT Result<dat::DatDatabase> open_archive(const std::string& dat_dir,
                                                                     const ArchiveFile& file);

class STAVEMOOR_EXPORT Baker {
 public:
  // Opens client_portal.dat and client_cell_1.dat in `dat_dir` and decodes
  // the Region. Errors: "open {path}", "fetch Region 0x{id} from portal.dat",
  // "parse Region 0x{id}", each with its cause.
  [[nodiscard]] static Result<Baker> open(const std::string& dat_dir,
                                          std::uint32_t region_id = kDefaultRegionId);
  // The same over archives the caller has opened (and perhaps checked).
  [[nodiscard]] static Result<Baker> from_archives(dat::DatDatabase portal, dat::DatDatabase cell,
                                                   std::uint32_t region_id = kDefaultRegionId);

  Baker(Baker&&) noexcept;
  Baker& operator=(Baker&&) noexcept;
  ~Baker();

  // The landblock's terrain and building footprints. Nothing when its
  // terrain record cannot be fetched: the command skips such a landblock.
  // An error when the terrain record exists but does not decode.
  //
  // Missing or damaged records are tolerated as the command's rules say, but
  // a read that the system itself fails (an I/O error, not the archive's
  // bytes ending early) is an error of this call and of every later one:
  // the answer would otherwise be that of a missing record.
  [[nodiscard]] Result<std::optional<LandblockInputs>> load_landblock(std::uint16_t landblock);

  // The placements of loaded inputs; fails only on a system read failure
  // while fetching Scenes and meshes. An `observer` hears every vertex and
  // candidate of the engine in order (placement_observer.h); its footprint
  // indices are those of inputs.footprints.
  [[nodiscard]] Result<std::vector<scenery_bake::Placement>> place(
      const LandblockInputs& inputs, scenery_bake::BakeMode mode,
      scenery_bake::PlacementObserver* observer = nullptr);

  // load_landblock, then place.
  [[nodiscard]] Result<std::optional<LandblockBake>> bake(std::uint16_t landblock,
                                                          scenery_bake::BakeMode mode);

  [[nodiscard]] std::uint32_t region_id() const;
  [[nodiscard]] const dat::file_type::Region& region() const;
  [[nodiscard]] const scenery_bake::SceneTables& scene_tables() const;
  [[nodiscard]] const dat::DatDatabase& portal() const;
  [[nodiscard]] const dat::DatDatabase& cell() const;

  // The meshes the engine reads, backed by this baker's cache (the pictures
  // draw each placement's outline from it).
  [[nodiscard]] scenery_bake::MeshLookup& mesh_lookup();

 private:
  struct State;
  explicit Baker(std::unique_ptr<State> state);
  // The first system read failure of the caches, as this baker's error.
  [[nodiscard]] Result<void> check_reads() const;
  std::unique_ptr<State> state_;
};

}  // namespace stavemoor::baker
