/*
 * Plans a world from its options and writes it as a portal, a cell and a local archive, in that
 * order. The terrain and the number of interior cells per landblock are settled first, because the
 * cell archive's size target decides how many cells there are, while the other two archives reach
 * theirs with filler records. Each archive goes through an ArchiveSink, which measures its growth
 * in whole blocks and reports it to the one ByteMeter they share. A failure anywhere returns at
 * once, so the closing progress call is not made and archives completed earlier stay on disk.
 */
#include "stavemoor/worldgen/generate_world.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

#include "filler.h"
#include "landblock_contents.h"
#include "meshes.h"
#include "region_scenes.h"
#include "rng.h"
#include "setup_models.h"
#include "stavemoor/common/float_convert.h"
#include "stavemoor/dat/archive_format.h"
#include "stavemoor_dat_writer/archive_writer.h"
#include "stavemoor_dat_writer/gfx_obj_encoder.h"
#include "stavemoor_dat_writer/landblock_encoder.h"
#include "stavemoor_dat_writer/region_encoder.h"
#include "stavemoor_dat_writer/scene_encoder.h"
#include "stavemoor_dat_writer/setup_model_encoder.h"
#include "terrain.h"
#include "world_plan.h"

namespace stavemoor::worldgen {
namespace {

namespace format = dat::format;
using dat_writer::ArchiveOptions;
using dat_writer::ArchiveWriter;

// Rounds up, counting only the room a block has left after its link. If the link took 4 bytes of a
// 256-byte block, 252 bytes would need one block and 253 two. Zero bytes need none, and block_size
// must be larger than the link.
std::uint64_t blocks_for(std::uint64_t bytes, std::uint32_t block_size) {
  return (bytes + block_size - format::kBlockLinkSize - 1) / (block_size - format::kBlockLinkSize);
}

// Directory bytes for `entries` entries: nodes about 90 % full.
std::uint64_t directory_bytes(std::uint64_t entries, std::uint32_t block_size) {
  // Counts 55 entries to a node, rounded up: 55 entries take one node, 56 take two, none take
  // none.
  const std::uint64_t nodes = (entries + 54) / 55;
  return nodes * blocks_for(format::kNodeSize, block_size) * block_size;
}

// Bytes written so far, told to the caller's progress callback.
class ByteMeter {
 public:
  // Keeps a reference to the callback, which must outlive the meter; in generate_world it is the
  // caller's argument. The expected total is passed on as it stands and never caps done_.
  ByteMeter(const GenerateProgress& on_progress, std::uint64_t expected)
      : on_progress_(on_progress), expected_(expected) {}
  void advance(std::uint64_t bytes, std::string_view what) {
    done_ += bytes;
    // `what` is a view, and ArchiveSink passes the name of a temporary string, so a callback that
    // wants to keep the step past its return has to copy it.
    if (on_progress_) on_progress_({done_, expected_, what, false});
  }
  void finish() {
    if (on_progress_) on_progress_({done_, expected_, "done", true});
  }

 private:
  const GenerateProgress& on_progress_;
  std::uint64_t expected_;
  std::uint64_t done_ = 0;
};

// One archive being written, tracking its length for the size targets and
// feeding the progress callback.
class ArchiveSink {
 public:
  // The only way to get a sink, as the constructor is private: a sink exists only once its writer
  // was created without error. The meter is held by reference and must outlive the sink.
  static Result<ArchiveSink> create(const std::filesystem::path& path, std::uint32_t block_size,
                                    std::uint32_t dataset, ByteMeter& progress) {
    ArchiveOptions options{.block_size = block_size};
    options.header.magic = 0x00005442;
    options.header.dataset = dataset;
    options.header.engine_version = 0x16;
    options.header.game_version = 0xE8;
    constexpr std::string_view kVersion = "stavemoor-world";
    // Copies the 15 characters without a terminator; a longer name still has to fit in
    // version_string.
    std::memcpy(options.header.version_string.data(), kVersion.data(), kVersion.size());
    STAVEMOOR_ASSIGN_OR_RETURN(ArchiveWriter writer, ArchiveWriter::create(path.string(), options));
    return ArchiveSink(std::move(writer), path, block_size, progress);
  }

  Result<void> add(std::uint32_t id, std::span<const std::uint8_t> bytes, bool compress = false) {
    STAVEMOOR_ASSIGN_OR_RETURN(const dat::DatFileEntry entry, writer_.add(id, bytes, compress));
    // Uses the size in the entry the writer returned, not bytes.size(), and rounds it up to whole
    // blocks. A failed add has already returned, so the counters cover only records the writer
    // accepted.
    const std::uint64_t grown = blocks_for(entry.size, block_size_) * block_size_;
    length_ += grown;
    progress_.advance(grown, report_.path.filename().string());
    ++report_.records;
    if (compress) ++report_.compressed;
    return {};
  }

  // What the file would measure with its directory if it ended now.
  std::uint64_t projected_length() const {
    return length_ + directory_bytes(report_.records, block_size_);
  }
  std::uint32_t block_size() const { return block_size_; }

  Result<ArchiveReport> finish() && {
    STAVEMOOR_ASSIGN_OR_RETURN(const dat_writer::ArchiveLayout layout, writer_.finish());
    // Reports what the adds did not, chiefly the directory. The std::min keeps the unsigned
    // subtraction from wrapping when the file is shorter than length_: 10240 against 9216 reports
    // 1024, the reverse reports 0.
    progress_.advance(layout.file_length - std::min(layout.file_length, length_),
                      report_.path.filename().string());
    report_.bytes = layout.file_length;
    return report_;
  }

 private:
  ArchiveSink(ArchiveWriter writer, std::filesystem::path path, std::uint32_t block_size,
              ByteMeter& progress)
      : writer_(std::move(writer)),
        block_size_(block_size),
        // The unread prefix and the header share the first blocks.
        length_((format::kHeaderOffset + format::kHeaderSize + block_size - 1) / block_size *
                block_size),
        progress_(progress) {
    report_.path = std::move(path);
  }

  ArchiveWriter writer_;
  std::uint32_t block_size_;
  std::uint64_t length_;
  ByteMeter& progress_;
  ArchiveReport report_;
};

Error encode_error(const Error& e, std::uint32_t id) {
  // Copies the error first, since context is added to the copy and `e` is const.
  return Error(e).context(fmt::format("encode record 0x{:08X}", id));
}

// About one GfxObj in ten is stored compressed, as a client stores some.
bool compress_model(std::uint64_t seed, std::uint32_t id) { return mix64(seed ^ id) % 10 == 0; }

// Writes the planned models and scenes, then the region, and only then filler, so the filler loop
// sees how much of the target the real records already take. Model, setup and scene numbers count
// from 1.
Result<ArchiveReport> write_portal(const WorldPlan& plan, const dat::file_type::Region& region,
                                   const std::filesystem::path& path, ByteMeter& progress) {
  STAVEMOOR_ASSIGN_OR_RETURN(ArchiveSink sink,
                             ArchiveSink::create(path, kPortalBlockSize, 1, progress));
  const WorldOptions& o = plan.options;
  for (std::uint32_t k = 1; k <= o.gfx_objs; ++k) {
    const std::uint32_t id = plan.gfx_id(k);
    auto bytes = dat_writer::encode(make_gfx_obj(plan, id));
    if (!bytes) return std::unexpected(encode_error(bytes.error(), id));
    STAVEMOOR_RETURN_IF_ERROR(sink.add(id, *bytes, compress_model(o.seed, id)));
  }
  for (std::uint32_t k = 1; k <= o.setup_models; ++k) {
    const std::uint32_t id = plan.setup_id(k);
    auto bytes = dat_writer::encode(make_setup_model(plan, id));
    if (!bytes) return std::unexpected(encode_error(bytes.error(), id));
    STAVEMOOR_RETURN_IF_ERROR(sink.add(id, *bytes));
  }
  for (std::uint32_t k = 1; k <= o.scenes; ++k) {
    const std::uint32_t id = plan.scene_id(k);
    STAVEMOOR_RETURN_IF_ERROR(sink.add(id, dat_writer::encode(make_scene(plan, id))));
  }
  auto region_bytes = dat_writer::encode(region);
  if (!region_bytes) return std::unexpected(encode_error(region_bytes.error(), kRegionId));
  STAVEMOOR_RETURN_IF_ERROR(sink.add(kRegionId, *region_bytes));
  // The size is tested before each record, so the archive passes its target by no more than the
  // last record and its share of the directory. One that is already large enough gets no filler.
  for (std::uint32_t n = 0; sink.projected_length() < o.portal_bytes; ++n) {
    const FillerRecord r = make_portal_filler(plan, n);
    STAVEMOOR_RETURN_IF_ERROR(sink.add(r.id, r.bytes, r.compress));
  }
  return std::move(sink).finish();
}

// landblocks, sites and cells run in parallel: the same index means the same landblock in all
// three.
struct CellPlan {
  std::vector<std::uint16_t> landblocks;  // in writing order: x outer, y inner
  std::vector<Site> sites;
  std::vector<std::uint32_t> cells;  // interior cells per landblock
  std::uint64_t expected_bytes = 0;
};

// Interior cells beyond the buildings' own go to dungeons until the archive
// reaches its target size (towns take them in a world without dungeons).
CellPlan plan_cells(const WorldPlan& plan, const Terrain& terrain) {
  const WorldOptions& o = plan.options;
  CellPlan cp;
  // The int counters let the loop end even at the top of the uint8_t range. The key holds x in the
  // high byte: x 0x12 and y 0x34 give 0x1234.
  for (int bx = o.x_lo; bx <= o.x_hi; ++bx)
    for (int by = o.y_lo; by <= o.y_hi; ++by)
      cp.landblocks.push_back(static_cast<std::uint16_t>(bx << 8 | by));
  std::uint64_t infos = 0, building_cells = 0;
  for (std::uint16_t lb : cp.landblocks) {
    cp.sites.push_back(plan_site(plan, terrain, lb));
    cp.cells.push_back(cp.sites.back().interior_cells());
    building_cells += cp.cells.back();
    if (cp.sites.back().kind != SiteKind::kWild) ++infos;
  }

  // Average stored size of an interior cell, from a sample of them.
  std::uint64_t sample_bytes = 0;
  constexpr std::uint32_t kSample = 256;
  // Makes 256 cells only to measure them. Each cell draws from a stream of its own, so this does
  // not disturb the cells written later. The count of 300 is above the cap on visible cells in
  // make_interior_cell, so the sample resembles cells of a large dungeon.
  for (std::uint32_t i = 0; i < kSample; ++i)
    sample_bytes +=
        blocks_for(make_interior_cell(plan, 0, i, 300).size(), kCellBlockSize) * kCellBlockSize;
  // Adds to the average one entry's share of a full directory node, as every cell also costs an
  // entry.
  const std::uint64_t per_cell = sample_bytes / kSample + directory_bytes(55, kCellBlockSize) / 55;
  const std::uint64_t per_landblock =
      blocks_for(dat::landblock::kCellLandblockSize, kCellBlockSize) * kCellBlockSize +
      directory_bytes(55, kCellBlockSize) / 55;
  // What the archive takes without extra cells; each landblock info is allowed two blocks.
  const std::uint64_t fixed =
      cp.landblocks.size() * per_landblock + infos * 2 * kCellBlockSize + building_cells * per_cell;
  // The comparison guards the unsigned subtraction. With a target of 4,000,000, fixed at 1,000,000
  // and 600 bytes per cell, 5000 extra cells are shared out.
  const std::uint64_t extra = o.cell_bytes > fixed ? (o.cell_bytes - fixed) / per_cell : 0;
  cp.expected_bytes = std::max<std::uint64_t>(fixed, o.cell_bytes);

  std::vector<std::size_t> hosts;
  for (SiteKind kind : {SiteKind::kDungeon, SiteKind::kTown}) {
    for (std::size_t i = 0; i < cp.sites.size(); ++i)
      if (cp.sites[i].kind == kind) hosts.push_back(i);
    // Stops at the first kind that has any site, so towns are hosts only when there are no
    // dungeons.
    if (!hosts.empty()) break;
  }
  // With neither, the first landblock takes the cells, which relies on the rectangle holding at
  // least one. If it is wild, make_landblock_info still gives it an info once its cell count is
  // above zero.
  if (hosts.empty()) hosts.push_back(0);
  std::vector<double> weights;
  double total = 0;
  for (std::size_t i : hosts) {
    // The 0x50000 keeps this stream apart from the site and detail streams of the same landblock.
    // Weights start at 0.2, so the total is above zero when it divides the shares.
    Rng rng = stream(o.seed, Stream::kLandblock, 0x50000u | cp.landblocks[i]);
    weights.push_back(rng.uniform(0.2, 1.0));
    total += weights.back();
  }
  for (std::size_t h = 0; h < hosts.size(); ++h) {
    std::uint32_t& cells = cp.cells[hosts[h]];
    const double share = static_cast<double>(extra) * weights[h] / total;
    // Shares follow the weights: 1000 extra cells over weights 0.25 and 0.75 give 250 and 750.
    // Cells cut off by the cap are not passed to other hosts, so the archive can end below its
    // target.
    cells =
        std::min<std::uint32_t>(kMaxInteriorCells, cells + saturating_cast<std::uint32_t>(share));
  }
  return cp;
}

Result<ArchiveReport> write_cell(const WorldPlan& plan, const Terrain& terrain, const CellPlan& cp,
                                 const std::filesystem::path& path, ByteMeter& progress,
                                 WorldReport& report) {
  STAVEMOOR_ASSIGN_OR_RETURN(ArchiveSink sink,
                             ArchiveSink::create(path, kCellBlockSize, 2, progress));
  for (std::size_t i = 0; i < cp.landblocks.size(); ++i) {
    const std::uint16_t lb = cp.landblocks[i];
    // Made before the terrain record, whose has_objects flag depends on it. It gets the same cell
    // count as the loop below, so num_cells agrees with the cells written.
    const std::optional<dat::landblock::LandblockInfo> info =
        make_landblock_info(plan, terrain, lb, cp.sites[i], cp.cells[i]);
    dat::landblock::CellLandblock cell = terrain.cell_landblock(lb);
    cell.has_objects = info ? 1 : 0;
    STAVEMOOR_RETURN_IF_ERROR(sink.add(cell.id, dat_writer::encode(cell)));
    ++report.landblocks;
    if (info) {
      auto bytes = dat_writer::encode(*info);
      if (!bytes) return std::unexpected(encode_error(bytes.error(), info->id));
      STAVEMOOR_RETURN_IF_ERROR(
          sink.add(info->id, *bytes, mix64(plan.options.seed ^ info->id) % 20 == 0));
      ++report.landblock_infos;
      report.buildings += static_cast<std::uint32_t>(info->buildings.size());
    }
    for (std::uint32_t c = 0; c < cp.cells[i]; ++c)
      STAVEMOOR_RETURN_IF_ERROR(
          sink.add(interior_cell_id(lb, c), make_interior_cell(plan, lb, c, cp.cells[i])));
    report.interior_cells += cp.cells[i];
  }
  return std::move(sink).finish();
}

Result<ArchiveReport> write_local(const WorldPlan& plan, const std::filesystem::path& path,
                                  ByteMeter& progress) {
  STAVEMOOR_ASSIGN_OR_RETURN(ArchiveSink sink,
                             ArchiveSink::create(path, kLocalBlockSize, 3, progress));
  constexpr std::uint32_t kMinTables = 8;
  // The first eight tables are written even when the target is zero.
  for (std::uint32_t n = 0; n < kMinTables || sink.projected_length() < plan.options.local_bytes;
       ++n) {
    const FillerRecord r = make_local_record(plan, n);
    STAVEMOOR_RETURN_IF_ERROR(sink.add(r.id, r.bytes, r.compress));
  }
  return std::move(sink).finish();
}

}  // namespace

Result<WorldReport> generate_world(const WorldOptions& options,
                                   const std::filesystem::path& out_dir,
                                   const GenerateProgress& on_progress) {
  std::error_code ec;
  std::filesystem::create_directories(out_dir, ec);
  if (ec)
    return std::unexpected(
        Error(ec.message()).context(fmt::format("create --out `{}`", out_dir.string())));

  const WorldPlan plan = make_plan(options);
  const dat::file_type::Region region = make_region(plan);
  const Terrain terrain(plan, region);
  const CellPlan cells = plan_cells(plan, terrain);

  // Models average a few KiB; the estimate only paces the progress.
  const std::uint64_t portal_estimate = std::max<std::uint64_t>(
      options.portal_bytes, (options.gfx_objs * 8 + options.setup_models + options.scenes) * 1024);
  // With 1000 GfxObjs, 500 setup models and 100 scenes the portal estimate is 8600 KiB, unless its
  // size target is larger. The local archive counts as at least 1 MiB.
  const std::uint64_t expected = portal_estimate + cells.expected_bytes +
                                 std::max<std::uint64_t>(options.local_bytes, 1 << 20);
  ByteMeter progress(on_progress, expected);

  WorldReport report;
  report.towns = static_cast<std::uint32_t>(terrain.town_count());
  STAVEMOOR_ASSIGN_OR_RETURN(report.portal,
                             write_portal(plan, region, out_dir / kPortalFile, progress));
  // write_cell returns the archive's own figures and also fills the landblock, building and cell
  // counters in report.
  STAVEMOOR_ASSIGN_OR_RETURN(
      report.cell, write_cell(plan, terrain, cells, out_dir / kCellFile, progress, report));
  STAVEMOOR_ASSIGN_OR_RETURN(report.local, write_local(plan, out_dir / kLocalFile, progress));
  progress.finish();
  return report;
}

}  // namespace stavemoor::worldgen
