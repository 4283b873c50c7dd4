/*
 * Fills a SQLite R-tree of points bottom-up by writing its node, rowid and parent tables directly
 * instead of inserting through the virtual table. The tree must already exist, because opening
 * takes the node size from its root row. Points collect in one leaf buffer; a full leaf is written
 * out and its bounding cell joins the level above, which finishing packs into ever smaller levels
 * until one fits in node 1. Finishing comes once, after the last point, as the root is written
 * last.
 */
#include "rtree_bulk_load.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace stavemoor::exports {
namespace {

// As SQLite's rtree rounds a double it stores: down for a lower bound, up for an upper.
float round_down(double v) {
  // The cast goes to the nearest float, which may lie on the wrong side: 0.1 becomes about
  // 0.1000000015, so the lower bound steps down to about 0.099999994, while round_up keeps the
  // cast value.
  float f = static_cast<float>(v);
  if (static_cast<double>(f) > v) f = std::nextafter(f, -std::numeric_limits<float>::infinity());
  return f;
}
float round_up(double v) {
  float f = static_cast<float>(v);
  if (static_cast<double>(f) < v) f = std::nextafter(f, std::numeric_limits<float>::infinity());
  return f;
}

// Writes the low bytes of v, highest first, over bytes that `out` must already hold: 0x0102 in 2
// bytes gives 01 02.
void put_be(std::string& out, std::size_t at, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * (bytes - 1 - i)) & 0xFF);
}

}  // namespace

Result<RtreeBulkLoad> RtreeBulkLoad::open(sqlite3* db, const std::string& rtree) {
  STAVEMOOR_ASSIGN_OR_RETURN(
      Statement size,
      Statement::prepare(
          db, fmt::format("SELECT length(data) FROM \"{}_node\" WHERE nodeno = 1", rtree)));
  if (sqlite3_step(size.get()) != SQLITE_ROW)
    return std::unexpected(sqlite_error(db, fmt::format("read the root of {}", rtree)));
  // A NULL length reads as 0 and so fails the size check below.
  const int node_bytes = sqlite3_column_int(size.get(), 0);
  // Four bytes of header and at least two cells of 24 bytes, as SQLite makes them.
  if (node_bytes < 4 + 2 * 24)
    return std::unexpected(Error(fmt::format("the root of {} is {} bytes", rtree, node_bytes)));
  RtreeBulkLoad load(db, node_bytes);
  // Replaces because node 1 already has a row; the plain inserts below make a repeated id fail
  // instead.
  STAVEMOOR_ASSIGN_OR_RETURN(
      load.put_node_,
      Statement::prepare(db,
                         fmt::format("INSERT OR REPLACE INTO \"{}_node\" VALUES (?, ?)", rtree)));
  STAVEMOOR_ASSIGN_OR_RETURN(
      load.put_rowid_,
      Statement::prepare(db, fmt::format("INSERT INTO \"{}_rowid\" VALUES (?, ?)", rtree)));
  STAVEMOOR_ASSIGN_OR_RETURN(
      load.put_parent_,
      Statement::prepare(db, fmt::format("INSERT INTO \"{}_parent\" VALUES (?, ?)", rtree)));
  load.leaf_.reserve(load.most_cells());
  return load;
}

// The box around `cells`, which must not be empty, under the number of the node holding them,
// ready to be a cell of its parent.
RtreeBulkLoad::Cell RtreeBulkLoad::bounds(std::int64_t id, const std::vector<Cell>& cells) {
  Cell b{.id = id,
         .min_x = cells[0].min_x,
         .max_x = cells[0].max_x,
         .min_y = cells[0].min_y,
         .max_y = cells[0].max_y};
  for (const Cell& c : cells) {
    b.min_x = std::min(b.min_x, c.min_x), b.max_x = std::max(b.max_x, c.max_x);
    b.min_y = std::min(b.min_y, c.min_y), b.max_y = std::max(b.max_y, c.max_y);
  }
  return b;
}

Result<void> RtreeBulkLoad::write_node(std::int64_t node, const std::vector<Cell>& cells, int depth,
                                       bool leaf) {
  // The blob is always a whole node; the tail after the last cell stays zero.
  blob_.assign(static_cast<std::size_t>(node_bytes_), '\0');
  put_be(blob_, 0, static_cast<std::uint64_t>(depth), 2);
  put_be(blob_, 2, cells.size(), 2);
  std::size_t at = 4;
  for (const Cell& c : cells) {
    put_be(blob_, at, static_cast<std::uint64_t>(c.id), 8);
    const float bounds[] = {c.min_x, c.max_x, c.min_y, c.max_y};
    for (int k = 0; k < 4; ++k)
      put_be(blob_, at + 8 + 4 * static_cast<std::size_t>(k),
             std::bit_cast<std::uint32_t>(bounds[k]), 4);
    at += 24;
  }
  sqlite3_stmt* s = put_node_.get();
  sqlite3_reset(s);
  sqlite3_bind_int64(s, 1, node);
  // SQLITE_STATIC makes no copy, so blob_ must stay unchanged until the step below is done.
  sqlite3_bind_blob(s, 2, blob_.data(), static_cast<int>(blob_.size()), SQLITE_STATIC);
  if (sqlite3_step(s) != SQLITE_DONE)
    return std::unexpected(sqlite_error(db_, "write an R-tree node"));
  // Each cell's own table: a row's leaf, or a node's parent.
  s = leaf ? put_rowid_.get() : put_parent_.get();
  for (const Cell& c : cells) {
    sqlite3_reset(s);
    sqlite3_bind_int64(s, 1, c.id);
    sqlite3_bind_int64(s, 2, node);
    if (sqlite3_step(s) != SQLITE_DONE)
      return std::unexpected(sqlite_error(db_, "write an R-tree link"));
  }
  return {};
}

Result<void> RtreeBulkLoad::flush_leaf() {
  const std::int64_t node = next_node_++;
  STAVEMOOR_RETURN_IF_ERROR(write_node(node, leaf_, 0, true));
  level_.push_back(bounds(node, leaf_));
  leaf_.clear();
  return {};
}

Result<void> RtreeBulkLoad::add_point(std::int64_t id, double x, double y) {
  leaf_.push_back({.id = id,
                   .min_x = round_down(x),
                   .max_x = round_up(x),
                   .min_y = round_down(y),
                   .max_y = round_up(y)});
  // Leaves take points in arrival order, so neighbours added together give tighter boxes.
  if (leaf_.size() == most_cells()) return flush_leaf();
  return {};
}

Result<void> RtreeBulkLoad::finish() {
  // Few enough points for one node: the root is the leaf.
  if (level_.empty()) return write_node(1, leaf_, 0, true);
  if (!leaf_.empty()) STAVEMOOR_RETURN_IF_ERROR(flush_leaf());
  std::vector<Cell> cells = std::move(level_);
  int depth = 1;
  // With 50 cells to a node, 3000 points make 60 leaves; one pass packs them into 2 nodes, and the
  // root holds those at depth 2.
  while (cells.size() > most_cells()) {
    std::vector<Cell> above, chunk;
    for (std::size_t i = 0; i < cells.size(); i += most_cells()) {
      chunk.assign(
          cells.begin() + static_cast<std::ptrdiff_t>(i),
          cells.begin() + static_cast<std::ptrdiff_t>(std::min(cells.size(), i + most_cells())));
      const std::int64_t node = next_node_++;
      // Only the root's header carries the tree's depth, so inner nodes pass 0.
      STAVEMOOR_RETURN_IF_ERROR(write_node(node, chunk, 0, false));
      above.push_back(bounds(node, chunk));
    }
    cells = std::move(above);
    ++depth;
  }
  return write_node(1, cells, depth, false);
}

}  // namespace stavemoor::exports
