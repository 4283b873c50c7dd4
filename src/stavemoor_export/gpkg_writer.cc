// The GeoPackage writer, on libsqlite3: the core tables, a point layer of
// placements and a polygon layer of landblocks (each with its R-tree
// index), and the map as a tile pyramid. The file is built under its
// temporary name in one transaction and renamed into place when complete.
#include "gpkg_writer.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>

#include "gpkg_format.h"
#include "rtree_bulk_load.h"
#include "sqlite_statement.h"
#include "stavemoor/bake_dir/output_file.h"
#include "stavemoor/export/export_writer.h"
#include "stavemoor/export/placement_row.h"

namespace stavemoor::exports {
namespace {

using namespace gpkg;

// Starts inside out, with the minimum at +infinity and the maximum at -infinity, so the first
// point added sets both without a special case.
struct Extent {
  double min_x = std::numeric_limits<double>::infinity(), min_y = min_x;
  double max_x = -min_x, max_y = -min_x;
  void add(double x, double y) {
    min_x = std::min(min_x, x), max_x = std::max(max_x, x);
    min_y = std::min(min_y, y), max_y = std::max(max_y, y);
  }
  // True only until a point is added; a single point gives min equal to max and counts as not
  // empty.
  [[nodiscard]] bool empty() const { return min_x > max_x; }
};

// Writes the low byte first by shifting, so the result does not depend on the machine's byte
// order: 5 becomes 05 00 00 00.
void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
}
void put_f64(std::string& out, double v) {
  // The bit pattern is copied unchanged, so the double reads back exactly.
  const auto bits = std::bit_cast<std::uint64_t>(v);
  for (int i = 0; i < 8; ++i) out += static_cast<char>(bits >> (8 * i) & 0xFF);
}

// The blob header with an x/y envelope, little-endian.
void put_header(std::string& out, const Extent& e) {
  out += "GP";
  // Added as a single char: inside a string literal the zero would end the text and be lost.
  out += '\0';  // version 0: GeoPackage 1.x
  out += static_cast<char>(kFlagsLittleEndianXyEnvelope);
  put_u32(out, static_cast<std::uint32_t>(kWorldSrsId));
  // The order is both x bounds and then both y bounds, not two corner points; the header comes to
  // 40 bytes in total.
  put_f64(out, e.min_x), put_f64(out, e.max_x), put_f64(out, e.min_y), put_f64(out, e.max_y);
}

// Replaces the contents of `out`, keeping its memory for the next row. The envelope has min equal
// to max, and the blob is 69 bytes: 40 of header, 5 of byte order and type, 24 of coordinates. The
// caller must pass finite values.
void point_z_blob(std::string& out, double x, double y, double z) {
  out.clear();
  Extent e;
  e.add(x, y);
  put_header(out, e);
  out += '\x01';  // little-endian WKB
  put_u32(out, kWkbPointZ);
  put_f64(out, x), put_f64(out, y), put_f64(out, z);
}

void square_blob(std::string& out, double x0, double y0, double side) {
  out.clear();
  Extent e;
  // Two opposite corners are enough for the envelope, given a positive side.
  e.add(x0, y0), e.add(x0 + side, y0 + side);
  put_header(out, e);
  out += '\x01';
  put_u32(out, kWkbPolygon);
  put_u32(out, 1);  // one ring
  put_u32(out, 5);  // closed, counter-clockwise
  // Starts at the south-west corner, goes east, north, then west, and repeats the first point,
  // since a WKB ring must be closed explicitly.
  const double xs[] = {x0, x0 + side, x0 + side, x0, x0}, ys[] = {y0, y0, y0 + side, y0 + side, y0};
  for (int i = 0; i < 5; ++i) put_f64(out, xs[i]), put_f64(out, ys[i]);
}

// SQLite copies the text: the caller may pass a temporary.
void bind_text(sqlite3_stmt* s, int i, std::string_view text) {
  sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}
// SQLite stores NaN as NULL itself; an infinity is not a number any reader expects.
void bind_real(sqlite3_stmt* s, int i, double v) {
  if (std::isfinite(v))
    sqlite3_bind_double(s, i, v);
  else
    sqlite3_bind_null(s, i);
}

// Run before any other table is made, as later inserts go into these. The rows for gpkg_contents
// name their columns, so last_change takes its default and the bounds stay NULL until set_extent
// fills them in.
constexpr std::string_view kCoreTables = R"(
CREATE TABLE gpkg_spatial_ref_sys (
  srs_name TEXT NOT NULL, srs_id INTEGER PRIMARY KEY, organization TEXT NOT NULL,
  organization_coordsys_id INTEGER NOT NULL, definition TEXT NOT NULL, description TEXT);
CREATE TABLE gpkg_contents (
  table_name TEXT NOT NULL PRIMARY KEY, data_type TEXT NOT NULL, identifier TEXT UNIQUE,
  description TEXT DEFAULT '',
  last_change DATETIME NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  min_x DOUBLE, min_y DOUBLE, max_x DOUBLE, max_y DOUBLE, srs_id INTEGER,
  CONSTRAINT fk_gc_r_srs_id FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys(srs_id));
CREATE TABLE gpkg_geometry_columns (
  table_name TEXT NOT NULL, column_name TEXT NOT NULL, geometry_type_name TEXT NOT NULL,
  srs_id INTEGER NOT NULL, z TINYINT NOT NULL, m TINYINT NOT NULL,
  CONSTRAINT pk_geom_cols PRIMARY KEY (table_name, column_name),
  CONSTRAINT uk_gc_table_name UNIQUE (table_name),
  CONSTRAINT fk_gc_tn FOREIGN KEY (table_name) REFERENCES gpkg_contents(table_name),
  CONSTRAINT fk_gc_srs FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys (srs_id));
CREATE TABLE gpkg_extensions (
  table_name TEXT, column_name TEXT, extension_name TEXT NOT NULL, definition TEXT NOT NULL,
  scope TEXT NOT NULL,
  CONSTRAINT ge_tce UNIQUE (table_name, column_name, extension_name));
CREATE TABLE gpkg_tile_matrix_set (
  table_name TEXT NOT NULL PRIMARY KEY, srs_id INTEGER NOT NULL,
  min_x DOUBLE NOT NULL, min_y DOUBLE NOT NULL, max_x DOUBLE NOT NULL, max_y DOUBLE NOT NULL,
  CONSTRAINT fk_gtms_table_name FOREIGN KEY (table_name) REFERENCES gpkg_contents(table_name),
  CONSTRAINT fk_gtms_srs FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys (srs_id));
CREATE TABLE gpkg_tile_matrix (
  table_name TEXT NOT NULL, zoom_level INTEGER NOT NULL, matrix_width INTEGER NOT NULL,
  matrix_height INTEGER NOT NULL, tile_width INTEGER NOT NULL, tile_height INTEGER NOT NULL,
  pixel_x_size DOUBLE NOT NULL, pixel_y_size DOUBLE NOT NULL,
  CONSTRAINT pk_ttm PRIMARY KEY (table_name, zoom_level),
  CONSTRAINT fk_tmm_table_name FOREIGN KEY (table_name) REFERENCES gpkg_contents(table_name));
INSERT INTO gpkg_spatial_ref_sys VALUES
  ('Undefined cartesian SRS', -1, 'NONE', -1, 'undefined', 'undefined cartesian coordinate reference system'),
  ('Undefined geographic SRS', 0, 'NONE', 0, 'undefined', 'undefined geographic coordinate reference system'),
  ('WGS 84 geodetic', 4326, 'EPSG', 4326,
   'GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563,AUTHORITY["EPSG","7030"]],AUTHORITY["EPSG","6326"]],PRIMEM["Greenwich",0,AUTHORITY["EPSG","8901"]],UNIT["degree",0.0174532925199433,AUTHORITY["EPSG","9122"]],AXIS["Latitude",NORTH],AXIS["Longitude",EAST],AUTHORITY["EPSG","4326"]]',
   'longitude/latitude coordinates in decimal degrees on the WGS 84 spheroid');
)";

// The column geom may be NULL, which is how a placement without a finite position is kept. The
// fate columns must stay in the order of the fate array, because landblock() fills them by
// position and not by name.
constexpr std::string_view kFeatureTables = R"(
CREATE TABLE placements (
  fid INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, geom POINT,
  landblock TEXT NOT NULL, placement INTEGER NOT NULL, obj_id TEXT NOT NULL,
  world_x DOUBLE, world_y DOUBLE, x DOUBLE, y DOUBLE, z DOUBLE,
  qw DOUBLE, qx DOUBLE, qy DOUBLE, qz DOUBLE, scale DOUBLE, heading DOUBLE,
  source_cell_x INTEGER NOT NULL, source_cell_y INTEGER NOT NULL, source_obj_idx INTEGER NOT NULL);
CREATE TABLE landblocks (
  fid INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, geom POLYGON,
  landblock TEXT NOT NULL UNIQUE, placements INTEGER NOT NULL,
  fate_frequency INTEGER, fate_not_scenery INTEGER, fate_outside_landblock INTEGER, fate_road INTEGER,
  fate_slope INTEGER, fate_no_mesh INTEGER, fate_footprint INTEGER, fate_overlap INTEGER,
  fate_placed INTEGER);
)";

// The R-tree index of a layer's geometry column, and the triggers that keep
// it in step with later edits. The functions the triggers call are those a
// GeoPackage reader provides (GDAL does); the writer fills the index itself.
std::string rtree_sql(std::string_view t) {
  // Creates the empty index and registers it as an extension, without which a reader would not
  // know to use it. It must run before the index is opened for loading or a statement on it is
  // prepared.
  return fmt::format(R"(
CREATE VIRTUAL TABLE rtree_{0}_geom USING rtree(id, minx, maxx, miny, maxy);
INSERT INTO gpkg_extensions VALUES ('{0}', 'geom', 'gpkg_rtree_index',
  'http://www.geopackage.org/spec120/#extension_rtree', 'write-only');
)",
                     t);
}

// Kept apart from rtree_sql so that finish() can add the triggers after the last row. Were they
// there earlier, every insert would fire them and call ST_ functions this connection has not been
// given, and the index is already being filled directly.
std::string rtree_triggers_sql(std::string_view t) {
  return fmt::format(R"(
CREATE TRIGGER rtree_{0}_geom_insert AFTER INSERT ON {0}
  WHEN (new.geom NOT NULL AND NOT ST_IsEmpty(NEW.geom))
BEGIN
  INSERT OR REPLACE INTO rtree_{0}_geom VALUES (NEW.fid,
    ST_MinX(NEW.geom), ST_MaxX(NEW.geom), ST_MinY(NEW.geom), ST_MaxY(NEW.geom));
END;
CREATE TRIGGER rtree_{0}_geom_update1 AFTER UPDATE OF geom ON {0}
  WHEN OLD.fid = NEW.fid AND (NEW.geom NOTNULL AND NOT ST_IsEmpty(NEW.geom))
BEGIN
  INSERT OR REPLACE INTO rtree_{0}_geom VALUES (NEW.fid,
    ST_MinX(NEW.geom), ST_MaxX(NEW.geom), ST_MinY(NEW.geom), ST_MaxY(NEW.geom));
END;
CREATE TRIGGER rtree_{0}_geom_update2 AFTER UPDATE OF geom ON {0}
  WHEN OLD.fid = NEW.fid AND (NEW.geom ISNULL OR ST_IsEmpty(NEW.geom))
BEGIN
  DELETE FROM rtree_{0}_geom WHERE id = OLD.fid;
END;
CREATE TRIGGER rtree_{0}_geom_update3 AFTER UPDATE ON {0}
  WHEN OLD.fid != NEW.fid AND (NEW.geom NOTNULL AND NOT ST_IsEmpty(NEW.geom))
BEGIN
  DELETE FROM rtree_{0}_geom WHERE id = OLD.fid;
  INSERT OR REPLACE INTO rtree_{0}_geom VALUES (NEW.fid,
    ST_MinX(NEW.geom), ST_MaxX(NEW.geom), ST_MinY(NEW.geom), ST_MaxY(NEW.geom));
END;
CREATE TRIGGER rtree_{0}_geom_update4 AFTER UPDATE ON {0}
  WHEN OLD.fid != NEW.fid AND (NEW.geom ISNULL OR ST_IsEmpty(NEW.geom))
BEGIN
  DELETE FROM rtree_{0}_geom WHERE id IN (OLD.fid, NEW.fid);
END;
CREATE TRIGGER rtree_{0}_geom_delete AFTER DELETE ON {0}
  WHEN old.geom NOT NULL
BEGIN
  DELETE FROM rtree_{0}_geom WHERE id = OLD.fid;
END;
)",
                     t);
}

// Writes the whole export through one SQLite connection in a single transaction. The order is
// open(), then landblock() for each landblock, begin_map() before the first map_tile(), and
// finish() last. Only finish() commits and moves the file into place; a writer destroyed earlier
// just closes the database, leaving the output uncommitted.
class GpkgWriter final : public ExportWriter {
 public:
  // A factory and not a public constructor, because opening the database can fail. If start()
  // fails partway, destroying `w` releases whatever was opened.
  static Result<std::unique_ptr<GpkgWriter>> open(const std::string& out) {
    auto file = bake_dir::ReplacingFile::create(out);
    if (!file)
      return std::unexpected(std::move(file).error().context(fmt::format("create {}", out)));
    std::unique_ptr<GpkgWriter> w(new GpkgWriter(out, std::move(*file)));
    STAVEMOOR_RETURN_IF_ERROR(w->start());
    return w;
  }

  ~GpkgWriter() override { close(); }

  // Adds a row and an index entry for each placement with a finite position, a row alone for the
  // others, then the landblock's own row and index entry. A failure leaves the earlier rows in the
  // open transaction, so the caller should give up the export and not call finish().
  Result<void> landblock(const LandblockRows& rows) override {
    sqlite3_stmt* s = insert_placement_.get();
    for (std::size_t i = 0; i < rows.placements.size(); ++i) {
      const PlacementRow row =
          placement_row(rows.landblock, static_cast<std::uint32_t>(i), rows.placements[i]);
      const scenery_bake::Placement& p = row.p;
      // A stepped statement must be reset before it can be bound again. Reset keeps the old
      // bindings, which is why each parameter below is set every time, NULLs included; otherwise a
      // value from the previous row would carry over.
      sqlite3_reset(s);
      // One bad coordinate costs the row its geometry, its index entry and its share in the
      // layer's extent, but not the row itself.
      const bool point =
          std::isfinite(row.world_x) && std::isfinite(row.world_y) && std::isfinite(p.z);
      if (point) {
        point_z_blob(blob_, row.world_x, row.world_y, p.z);
        // SQLITE_STATIC means SQLite reads blob_ in place, so it must stay unchanged until the
        // step below. The next round resets the statement before it rewrites the buffer.
        sqlite3_bind_blob(s, 1, blob_.data(), static_cast<int>(blob_.size()), SQLITE_STATIC);
        points_.add(row.world_x, row.world_y);
      } else {
        sqlite3_bind_null(s, 1);
      }
      bind_text(s, 2, fmt::format("0x{:04X}", row.landblock));
      sqlite3_bind_int64(s, 3, row.placement);
      bind_text(s, 4, fmt::format("0x{:08X}", p.obj_id));
      // The order must match the INSERT's columns from world_x to heading: eleven values at
      // parameters 5 to 15, with the source columns following at 16.
      const double reals[] = {row.world_x, row.world_y, p.x,  p.y,     p.z,        p.qw,
                              p.qx,        p.qy,        p.qz, p.scale, row.heading};
      for (int k = 0; k < 11; ++k) bind_real(s, 5 + k, reals[k]);
      sqlite3_bind_int64(s, 16, p.source_cell_x);
      sqlite3_bind_int64(s, 17, p.source_cell_y);
      sqlite3_bind_int64(s, 18, p.source_obj_idx);
      if (sqlite3_step(s) != SQLITE_DONE) return std::unexpected(failure("insert a placement"));
      if (point) {
        // The fid column is the table's rowid, so the last inserted rowid is the id the index must
        // hold for this point. It has to be read before another insert on this connection changes
        // it.
        if (auto indexed =
                points_index_->add_point(sqlite3_last_insert_rowid(db_), row.world_x, row.world_y);
            !indexed)
          return std::unexpected(std::move(indexed).error().context(fmt::format("write {}", out_)));
      }
    }
    s = insert_landblock_.get();
    sqlite3_reset(s);
    // The high byte counts landblocks eastward and the low byte northward: with 192 m landblocks,
    // 0x0102 has its corner at x = 192, y = 384.
    const double x0 = (rows.landblock >> 8) * kLandblockMetres,
                 y0 = (rows.landblock & 0xFF) * kLandblockMetres;
    square_blob(blob_, x0, y0, kLandblockMetres);
    // Unlike the points' extent, this grows by the full square, even for a landblock without
    // placements.
    landblocks_.add(x0, y0), landblocks_.add(x0 + kLandblockMetres, y0 + kLandblockMetres);
    sqlite3_bind_blob(s, 1, blob_.data(), static_cast<int>(blob_.size()), SQLITE_STATIC);
    bind_text(s, 2, fmt::format("0x{:04X}", rows.landblock));
    sqlite3_bind_int64(s, 3, static_cast<sqlite3_int64>(rows.placements.size()));
    // Without fate counts the columns become NULL, so "not known" stays distinct from zero. The
    // table, the INSERT and this loop must agree on the number of fates: nine columns at
    // parameters 4 to 12.
    for (std::size_t f = 0; f < scenery_bake::kObjectFateCount; ++f) {
      const int at = 4 + static_cast<int>(f);
      if (rows.fates)
        sqlite3_bind_int64(s, at, static_cast<sqlite3_int64>((*rows.fates)[f]));
      else
        sqlite3_bind_null(s, at);
    }
    if (sqlite3_step(s) != SQLITE_DONE) return std::unexpected(failure("insert a landblock"));
    s = index_landblock_.get();
    sqlite3_reset(s);
    // This is still the fid of the landblock row just stepped; no insert may come between that
    // step and this line.
    sqlite3_bind_int64(s, 1, sqlite3_last_insert_rowid(db_));
    // The R-tree takes min and max for x and then for y, unlike gpkg_contents, which lists both
    // minimums first.
    const double box[] = {x0, x0 + kLandblockMetres, y0, y0 + kLandblockMetres};
    for (int k = 0; k < 4; ++k) sqlite3_bind_double(s, 2 + k, box[k]);
    if (sqlite3_step(s) != SQLITE_DONE) return std::unexpected(failure("index a landblock"));
    return {};
  }

  bool takes_map() const override { return true; }

  // Must run before map_tile(), whose statement can be prepared only once the table exists. A
  // writer that never gets this call produces a file with no map table at all.
  Result<void> begin_map(ZoomRange zooms) override {
    STAVEMOOR_RETURN_IF_ERROR(exec(R"(
CREATE TABLE map (
  id INTEGER PRIMARY KEY AUTOINCREMENT, zoom_level INTEGER NOT NULL, tile_column INTEGER NOT NULL,
  tile_row INTEGER NOT NULL, tile_data BLOB NOT NULL,
  UNIQUE (zoom_level, tile_column, tile_row));
)"));
    // The bounds are those of the whole world whatever was exported, because tile columns and rows
    // are counted from this rectangle's corner.
    STAVEMOOR_RETURN_IF_ERROR(exec(fmt::format(
        "INSERT INTO gpkg_contents (table_name, data_type, identifier, description, srs_id) VALUES "
        "('map', 'tiles', 'map', 'The terrain, buildings and placement density, as the web map "
        "draws them', {0});"
        "INSERT INTO gpkg_tile_matrix_set VALUES ('map', {0}, 0, 0, {1}, {1});",
        kWorldSrsId, kWorldMetres)));
    // Each zoom doubles the tiles per side and halves the pixel size: with 192 m landblocks, zoom
    // 2 has 4 x 4 tiles at 48 m per pixel. The product of tiles, tile size and pixel size must
    // equal the world's side at every zoom. Both ends of the range are included.
    for (int z = zooms.lo; z <= zooms.hi; ++z)
      STAVEMOOR_RETURN_IF_ERROR(exec(fmt::format(
          "INSERT INTO gpkg_tile_matrix VALUES ('map', {0}, {1}, {1}, {2}, {2}, {3}, {3});", z,
          1 << z, kTileSize, kLandblockMetres / (1 << z))));
    STAVEMOOR_ASSIGN_OR_RETURN(
        insert_tile_, Statement::prepare(db_,
                                         "INSERT INTO map (zoom_level, tile_column, tile_row, "
                                         "tile_data) VALUES (?, ?, ?, ?)"));
    // Set last, so finish() gives the map an extent only when its tables and statement are in
    // place.
    has_map_ = true;
    return {};
  }

  // Tiles may come in any order, but a repeated zoom, column and row breaks the table's UNIQUE
  // rule and fails.
  Result<void> map_tile(const MapTile& tile) override {
    sqlite3_stmt* s = insert_tile_.get();
    sqlite3_reset(s);
    sqlite3_bind_int(s, 1, tile.zoom);
    sqlite3_bind_int(s, 2, tile.column);
    sqlite3_bind_int(s, 3, tile.row);
    // The image is read in place and not copied; it needs to live only until the step below.
    sqlite3_bind_blob(s, 4, tile.png.data(), static_cast<int>(tile.png.size()), SQLITE_STATIC);
    if (sqlite3_step(s) != SQLITE_DONE) return std::unexpected(failure("insert a map tile"));
    return {};
  }

  // The order matters: complete the point index, add the triggers, write the extents, commit,
  // close the database, and only then let the file take its final name. A failure at any step
  // returns before the rename, so an existing output is not replaced by an incomplete one.
  Result<void> finish() override {
    if (auto indexed = points_index_->finish(); !indexed)
      return std::unexpected(std::move(indexed).error().context(fmt::format("write {}", out_)));
    // Dropped here so that nothing of the loader is left on the connection when it is closed
    // further down.
    points_index_.reset();
    STAVEMOOR_RETURN_IF_ERROR(
        exec(rtree_triggers_sql(kPlacementsTable) + rtree_triggers_sql(kLandblocksTable)));
    // The extents are known only now, as they grow with each landblock.
    STAVEMOOR_RETURN_IF_ERROR(set_extent(kPlacementsTable, points_));
    STAVEMOOR_RETURN_IF_ERROR(set_extent(kLandblocksTable, landblocks_));
    // The map's data lies over the landblocks; its tiles reach further.
    if (has_map_) STAVEMOOR_RETURN_IF_ERROR(set_extent(kMapTable, landblocks_));
    STAVEMOOR_RETURN_IF_ERROR(exec("COMMIT"));
    // Assigning empty statements releases the prepared ones; sqlite3_close refuses with
    // SQLITE_BUSY while any is still open.
    insert_placement_ = {}, insert_landblock_ = {}, index_landblock_ = {}, insert_tile_ = {};
    if (sqlite3_close(db_) != SQLITE_OK) return std::unexpected(failure("close"));
    // Cleared so that the destructor's close() does not close the connection a second time.
    db_ = nullptr;
    if (auto done = file_.commit(); !done)
      return std::unexpected(std::move(done).error().context(fmt::format("write {}", out_)));
    return {};
  }

 private:
  GpkgWriter(std::string out, bake_dir::ReplacingFile file)
      : out_(std::move(out)), file_(std::move(file)) {}

  // Can be called in any state, including after finish() or a failed start(). The destructor runs
  // it before the members are destroyed, so the database is closed before file_ deals with the
  // temporary file.
  void close() {
    points_index_.reset();
    insert_placement_ = {}, insert_landblock_ = {}, index_landblock_ = {}, insert_tile_ = {};
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
  }

  // Reads the connection's latest error, so it must be called right after the failing call, before
  // other SQLite calls replace it.
  Error failure(std::string_view what) const {
    return sqlite_error(db_, what).context(fmt::format("write {}", out_));
  }

  // Runs several statements separated by semicolons and stops at the first that fails, leaving the
  // earlier ones in effect within the transaction.
  Result<void> exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      // SQLite may fail without being able to allocate a message, hence the fallback. The error is
      // built before the text is freed.
      Error error =
          Error(message ? message : "out of memory").context(fmt::format("write {}", out_));
      sqlite3_free(message);
      return std::unexpected(std::move(error));
    }
    return {};
  }

  Result<void> set_extent(std::string_view table, const Extent& e) {
    // With no points the bounds stay NULL; the starting infinities would be printed as "inf",
    // which is not a number in SQL.
    if (e.empty()) return {};
    return exec(
        fmt::format("UPDATE gpkg_contents SET min_x = {}, min_y = {}, max_x = {}, max_y = {} "
                    "WHERE table_name = '{}';",
                    e.min_x, e.min_y, e.max_x, e.max_y, table));
  }

  Result<void> start() {
    // The file ReplacingFile made, empty: SQLite takes an empty file as a new database.
    const std::string temporary = out_ + ".partial";
    // There is no create flag, so this fails if the temporary file is missing, and a symbolic link
    // in its place is refused. Even on failure SQLite usually hands back a connection, which
    // failure() reads and the destructor closes.
    if (sqlite3_open_v2(temporary.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK)
      return std::unexpected(failure("open"));
    // No journal and no syncs: a failed run leaves only the temporary file, which is removed.
    STAVEMOOR_RETURN_IF_ERROR(exec(fmt::format(
        "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA locking_mode = EXCLUSIVE;"
        "PRAGMA application_id = {}; PRAGMA user_version = {}; BEGIN;",
        kApplicationId, kUserVersion)));
    STAVEMOOR_RETURN_IF_ERROR(exec(std::string(kCoreTables)));
    STAVEMOOR_RETURN_IF_ERROR(
        exec(fmt::format("INSERT INTO gpkg_spatial_ref_sys VALUES ('{}', {}, 'NONE', {}, '{}', "
                         "'World metres on a plane: x east, y north, from the south-west corner of "
                         "landblock 0x0000');",
                         kWorldSrsName, kWorldSrsId, kWorldSrsId, kWorldSrsDefinition)));
    STAVEMOOR_RETURN_IF_ERROR(exec(std::string(kFeatureTables)));
    // The last two numbers of each geometry row are the z and m rules: placements must have z,
    // landblocks must not, and neither has m. This has to agree with the WKB types the blobs use.
    STAVEMOOR_RETURN_IF_ERROR(exec(fmt::format(
        "INSERT INTO gpkg_contents (table_name, data_type, identifier, description, srs_id) VALUES "
        "('placements', 'features', 'placements', 'Every placed scenery object, one point each', "
        "{0}),"
        "('landblocks', 'features', 'landblocks', 'Each exported landblock, its placements and "
        "fates', {0});"
        "INSERT INTO gpkg_geometry_columns VALUES ('placements', 'geom', 'POINT', {0}, 1, 0),"
        "('landblocks', 'geom', 'POLYGON', {0}, 0, 0);",
        kWorldSrsId)));
    // Both index tables must exist before the loader and the index statement below refer to them.
    STAVEMOOR_RETURN_IF_ERROR(exec(rtree_sql(kPlacementsTable) + rtree_sql(kLandblocksTable)));
    auto index = RtreeBulkLoad::open(db_, "rtree_placements_geom");
    if (!index)
      return std::unexpected(std::move(index).error().context(fmt::format("write {}", out_)));
    points_index_.emplace(std::move(*index));
    // The fid is left out, so SQLite assigns it. The order of the columns fixes the parameter
    // numbers 1 to 18 used in landblock().
    STAVEMOOR_ASSIGN_OR_RETURN(
        insert_placement_,
        Statement::prepare(
            db_,
            "INSERT INTO placements (geom, landblock, placement, obj_id, world_x, world_y, "
            "x, y, z, qw, qx, qy, qz, scale, heading, source_cell_x, source_cell_y, "
            "source_obj_idx) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    STAVEMOOR_ASSIGN_OR_RETURN(
        insert_landblock_,
        Statement::prepare(
            db_,
            "INSERT INTO landblocks (geom, landblock, placements, fate_frequency, "
            "fate_not_scenery, fate_outside_landblock, fate_road, fate_slope, fate_no_mesh, "
            "fate_footprint, fate_overlap, fate_placed) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)"));
    // The five values are the fid, min x, max x, min y and max y. Landblocks are indexed by plain
    // inserts, while the points go through the bulk loader.
    STAVEMOOR_ASSIGN_OR_RETURN(
        index_landblock_,
        Statement::prepare(db_, "INSERT INTO rtree_landblocks_geom VALUES (?,?,?,?,?)"));
    return {};
  }

  std::string out_;
  bake_dir::ReplacingFile file_;
  sqlite3* db_ = nullptr;
  // Each must be released before db_ is closed; insert_tile_ stays empty until begin_map().
  Statement insert_placement_, insert_landblock_, index_landblock_, insert_tile_;
  // Shared by both kinds of geometry to save an allocation per row, so a blob bound from it is
  // good only until the next one is built.
  std::string blob_;
  Extent points_, landblocks_;
  std::optional<RtreeBulkLoad> points_index_;  // written beside the rows, completed by finish()
  bool has_map_ = false;
};

}  // namespace

// Moves the writer into a pointer to its base class, since the two pointer types make different
// Result types.
Result<std::unique_ptr<ExportWriter>> open_gpkg_writer(const std::string& out) {
  STAVEMOOR_ASSIGN_OR_RETURN(auto writer, GpkgWriter::open(out));
  return std::unique_ptr<ExportWriter>(std::move(writer));
}

}  // namespace stavemoor::exports
