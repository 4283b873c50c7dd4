// The GeoPackage 1.3 constants this writer uses, in one place.
#pragma once

#include <cstdint>
#include <string_view>

#include "stavemoor/export/placement_row.h"
#include "stavemoor/pictures/map_layout.h"

namespace stavemoor::exports::gpkg {

// PRAGMA application_id: 'GPKG' as a big-endian 32-bit number.
inline constexpr std::int32_t kApplicationId = 0x47504B47;
// PRAGMA user_version: 1.3.0 as major * 10000 + minor * 100 + patch.
inline constexpr int kUserVersion = 10300;

// The world's own frame: an engineering (local) CRS in metres, x east, y north.
inline constexpr int kWorldSrsId = 100000;
inline constexpr std::string_view kWorldSrsName = "scenery world metres";
inline constexpr std::string_view kWorldSrsDefinition =
    "LOCAL_CS[\"scenery world metres\",LOCAL_DATUM[\"south-west corner of landblock 0x0000\",0],"
    "UNIT[\"metre\",1,AUTHORITY[\"EPSG\",\"9001\"]],AXIS[\"Easting\",EAST],AXIS[\"Northing\",NORTH]"
    "]";

// Geometry blob header: "GP", version 0, flags, srs_id, then the envelope.
// Flags: bit 0 little-endian, bits 1-3 envelope kind (1: min x, max x, min y, max y).
inline constexpr std::uint8_t kFlagsLittleEndianXyEnvelope = 0x01 | (1 << 1);
// ISO WKB geometry types.
inline constexpr std::uint32_t kWkbPointZ = 1001;
inline constexpr std::uint32_t kWkbPolygon = 3;

// The world: 256 landblocks of 192 m on each side; the tile matrix set
// covers it whole so that tile (z, column, row) is the web map's tile.
inline constexpr double kWorldMetres = 256 * kLandblockMetres;
inline constexpr int kTileSize = pictures::TileLayout::kTileSize;

inline constexpr std::string_view kPlacementsTable = "placements";
inline constexpr std::string_view kLandblocksTable = "landblocks";
inline constexpr std::string_view kMapTable = "map";

}  // namespace stavemoor::exports::gpkg
