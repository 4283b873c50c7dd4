// Fills an SQLite R-tree of points by writing its shadow tables (_node,
// _rowid, _parent) directly, bottom up, instead of inserting row by row
// through the virtual table, whose R*-tree insert costs far more than the
// rest of a row. Leaves take the points in the order they come (landblock
// by landblock, so neighbours share leaves); the levels above are packed
// from the leaves at the end. Memory holds one leaf and one entry a leaf.
// The layout is SQLite's own: nodes of the size the table was created with
// (read from its root), a big-endian cell count (and, in the root, the
// tree's depth), cells of a big-endian 64-bit id and four big-endian float32
// bounds, each rounded outward. SQLite's rtreecheck() verifies the result.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sqlite_statement.h"
#include "stavemoor/common/error.h"

namespace stavemoor::exports {

class RtreeBulkLoad {
 public:
  // `rtree` is a freshly created, empty rtree(id, minx, maxx, miny, maxy).
  [[nodiscard]] static Result<RtreeBulkLoad> open(sqlite3* db, const std::string& rtree);

  [[nodiscard]] Result<void> add_point(std::int64_t id, double x, double y);
  // Writes the last leaf, the levels above and the root.
  [[nodiscard]] Result<void> finish();

 private:
  struct Cell {
    std::int64_t id = 0;  // a row id in a leaf, a node number above
    float min_x = 0, max_x = 0, min_y = 0, max_y = 0;
  };

  RtreeBulkLoad(sqlite3* db, int node_bytes) : db_(db), node_bytes_(node_bytes) {}
  [[nodiscard]] std::size_t most_cells() const {
    return static_cast<std::size_t>(node_bytes_ - 4) / 24;
  }
  // Writes `cells` as node `node`, recording where each cell went.
  [[nodiscard]] Result<void> write_node(std::int64_t node, const std::vector<Cell>& cells,
                                        int depth, bool leaf);
  [[nodiscard]] Result<void> flush_leaf();
  [[nodiscard]] static Cell bounds(std::int64_t id, const std::vector<Cell>& cells);

  sqlite3* db_;
  int node_bytes_;
  Statement put_node_, put_rowid_, put_parent_;
  std::vector<Cell> leaf_, level_;  // the pending leaf; one cell per written leaf
  std::int64_t next_node_ = 2;      // the root is node 1
  std::string blob_;
};

}  // namespace stavemoor::exports
