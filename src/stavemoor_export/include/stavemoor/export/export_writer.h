// Where an export goes: a writer of one format, fed landblock by landblock
// (and, for a GeoPackage, the map's tiles), committed at the end. Nothing
// stands at the output's name until finish() succeeds; a writer dropped
// unfinished removes what it wrote.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "stavemoor/common/error.h"
#include "stavemoor/scenery_bake/placement.h"
#include "stavemoor/scenery_bake/placement_observer.h"

namespace stavemoor::exports {

// A glb is not written through an ExportWriter: build_glb (gltf_scene.h)
// makes the whole file at once.
enum class ExportFormat { kGpkg, kCsv, kGeoJson, kGlb };

// "gpkg", "csv", "geojson", "glb".
[[nodiscard]] std::string_view to_string(ExportFormat format);
[[nodiscard]] std::optional<ExportFormat> parse_export_format(std::string_view text);

// The candidates of a landblock counted by what became of them.
using FateCounts = std::array<std::uint64_t, scenery_bake::kObjectFateCount>;

struct LandblockRows {
  std::uint16_t landblock = 0;
  std::span<const scenery_bake::Placement> placements;  // in file order
  std::optional<FateCounts> fates;                      // only when the engine placed them
};

// One 256-pixel PNG tile of the map; row 0 is the north edge of the world.
struct MapTile {
  int zoom = 0, column = 0, row = 0;
  std::string png;
};

// The zoom levels of the map layer, inclusive; at zoom z a landblock is 2^z
// pixels wide, as in the web map's tiles.
struct ZoomRange {
  int lo = 0, hi = 0;
};

class ExportWriter {
 public:
  virtual ~ExportWriter() = default;
  [[nodiscard]] virtual Result<void> landblock(const LandblockRows& rows) = 0;
  // Whether the format holds the map (a GeoPackage does).
  [[nodiscard]] virtual bool takes_map() const { return false; }
  // Declares the map's zoom levels before its first tile.
  [[nodiscard]] virtual Result<void> begin_map(ZoomRange) { return {}; }
  [[nodiscard]] virtual Result<void> map_tile(const MapTile&) { return {}; }
  // Completes the file and puts it at its name.
  [[nodiscard]] virtual Result<void> finish() = 0;
};

// `out` is a path, or "-" for standard output (CSV and GeoJSON only).
[[nodiscard]] Result<std::unique_ptr<ExportWriter>> open_export_writer(ExportFormat format,
                                                                       const std::string& out);

}  // namespace stavemoor::exports
