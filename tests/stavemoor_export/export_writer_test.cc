// The writers on placements only damaged archives can produce: a NaN
// position, a heading that six decimals would round up to 360, an exact tie
// of the sixth decimal. Each format must stay readable and exact.
#include "stavemoor/export/export_writer.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "stavemoor/export/placement_row.h"
#include "support/scratch_dir.h"

namespace stavemoor::exports {
namespace {

using scenery_bake::Placement;

// The high byte counts landblocks along x and the low byte along y, each 192 units wide.
constexpr std::uint16_t kLandblock = 0x0102;  // world x 192, world y 384
// Only x is NaN, so the tests can tell a lost x from a lost row: world y must still come out as
// 384 + 1 = 385.
const Placement kNaN{.obj_id = 0x01000001,
                     .x = std::numeric_limits<float>::quiet_NaN(),
                     .y = 1,
                     .z = 2,
                     .qw = 1,
                     .qx = 0,
                     .qy = 0,
                     .qz = 0,
                     .scale = 1,
                     .source_cell_x = 1,
                     .source_cell_y = 2,
                     .source_obj_idx = 3};
// 2 * atan2(-1e-9, 1) radians is 359.99999988... degrees.
const Placement kAlmost360{.obj_id = 0x01000002,
                           .x = 1.0f / 128,
                           .y = -0.0f,
                           .z = 0,
                           .qw = 1,
                           .qx = 0,
                           .qy = 0,
                           .qz = -1e-9f,
                           .scale = 1,
                           .source_cell_x = 0,
                           .source_cell_y = 0,
                           .source_obj_idx = 0};

// Binary mode leaves line endings as they were written, which the exact comparison of the CSV text
// needs.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Returns void because gtest's ASSERT macros need that.
void write(ExportFormat format, const std::string& out) {
  auto writer = open_export_writer(format, out);
  ASSERT_TRUE(writer) << writer.error().message();
  // The order fixes the placement numbers the tests look up: kNaN is 0 and kAlmost360 is 1.
  const Placement placements[] = {kNaN, kAlmost360};
  ASSERT_TRUE((*writer)->landblock(
      {.landblock = kLandblock, .placements = placements, .fates = std::nullopt}));
  ASSERT_TRUE((*writer)->finish());
}

TEST(ExportWriterTest, HeadingStaysBelow360) {
  // The result has to stay a double. Floats near 360 are about 0.00003 apart, so 359.99999988
  // would become 360 in one.
  EXPECT_GE(heading_degrees(kAlmost360), 359.9999);
  EXPECT_LT(heading_degrees(kAlmost360), 360.0);
}

TEST(ExportWriterTest, CsvLeavesANaNCellEmptyAndRoundsTiesToEven) {
  testing::ScratchDir dir;
  const std::string out = dir / "p.csv";
  write(ExportFormat::kCsv, out);
  const std::string text = read_text(out);
  // The text after the header is compared. 1/128 is 0.0078125, halfway between 0.007812 and
  // 0.007813, and the even digit wins. The heading would round to 360.000000 and is written as
  // 0.000000. The y of -0.0 loses its sign, while the tiny negative qz keeps it as -0.000000.
  EXPECT_EQ(text.substr(text.find('\n') + 1),
            "0x0102,0,0x01000001,,385.000000,,1.000000,2.000000,1.000000,0.000000,0.000000,0."
            "000000,1.000000,"
            "0.000000,1,2,3\n"
            "0x0102,1,0x01000002,192.007812,384.000000,0.007812,0.000000,0.000000,1.000000,0."
            "000000,0.000000,"
            "-0.000000,1.000000,0.000000,0,0,0\n");
}

TEST(ExportWriterTest, GeoJsonGivesANaNPositionNoGeometry) {
  testing::ScratchDir dir;
  const std::string out = dir / "p.geojson";
  write(ExportFormat::kGeoJson, out);
  const auto json = nlohmann::json::parse(read_text(out));
  const auto& features = json.at("features");
  ASSERT_EQ(features.size(), 2u);
  // The damaged placement stays in the list with a null geometry, which GeoJSON allows, so the
  // feature indices still match the placement numbers.
  EXPECT_TRUE(features[0].at("geometry").is_null());
  EXPECT_TRUE(features[0].at("properties").at("world_x").is_null());
  EXPECT_EQ(features[1].at("geometry").at("coordinates"),
            nlohmann::json::parse("[192.007812, 384.0, 0.0]"));
  // Six decimals would turn this heading into 360, so it wraps to 0.
  EXPECT_EQ(features[1].at("properties").at("heading"), 0.0);
}

TEST(ExportWriterTest, GeoPackageHoldsNoGeometryAndNoIndexEntryForANaNPosition) {
  testing::ScratchDir dir;
  const std::string out = dir / "p.gpkg";
  write(ExportFormat::kGpkg, out);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(out.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  // Returns the first column of the first row as text. SQL NULL is handled apart because
  // `sqlite3_column_text` gives a null pointer for it, from which no string can be built.
  const auto one = [db](const char* sql) {
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), SQLITE_OK) << sql;
    EXPECT_EQ(sqlite3_step(s), SQLITE_ROW) << sql;
    std::string value = sqlite3_column_type(s, 0) == SQLITE_NULL
                            ? "NULL"
                            : reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    // `value` already holds a copy; the pointer SQLite returned is invalid once the statement is
    // finalized.
    sqlite3_finalize(s);
    return value;
  };
  EXPECT_EQ(one("SELECT geom IS NULL AND world_x IS NULL AND x IS NULL FROM placements WHERE "
                "placement = 0"),
            "1");
  // The GeoPackage stores numbers unrounded, so 1/128 compares equal and the heading stays below
  // 360, unlike in the text formats.
  EXPECT_EQ(one("SELECT x = 0.0078125 AND world_x = 192.0078125 AND heading < 360 FROM placements "
                "WHERE placement = 1"),
            "1");
  // The index holds the second placement alone, under row id 2 although its placement number is 1.
  EXPECT_EQ(one("SELECT group_concat(id) FROM rtree_placements_geom"), "2");
  EXPECT_EQ(one("SELECT rtreecheck('rtree_placements_geom')"), "ok");
  sqlite3_close(db);
}

}  // namespace
}  // namespace stavemoor::exports
