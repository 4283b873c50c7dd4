// A prepared SQLite statement owned by its object, and the error of a failed call.
#pragma once

#include <fmt/format.h>
#include <sqlite3.h>

#include <string>
#include <string_view>
#include <utility>

#include "stavemoor/common/error.h"

namespace stavemoor::exports {

// The message is the connection's latest, so this must run before another call on `db` replaces
// it. A null `db` is what sqlite3_open leaves when it cannot allocate the handle.
[[nodiscard]] inline Error sqlite_error(sqlite3* db, std::string_view what) {
  return Error(db ? sqlite3_errmsg(db) : "out of memory").context(std::string(what));
}

class Statement {
 public:
  Statement() = default;
  Statement(Statement&& o) noexcept : stmt_(std::exchange(o.stmt_, nullptr)) {}
  // Swapping hands the old statement to `o`, whose destructor finalizes it.
  Statement& operator=(Statement&& o) noexcept {
    std::swap(stmt_, o.stmt_);
    return *this;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  [[nodiscard]] static Result<Statement> prepare(sqlite3* db, std::string_view sql) {
    Statement s;
    // The length is passed, so `sql` needs no terminating zero. With no tail pointer, text after
    // the first statement is ignored.
    if (sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                           &s.stmt_, nullptr) != SQLITE_OK)
      return std::unexpected(sqlite_error(db, fmt::format("prepare `{}`", sql.substr(0, 40))));
    return s;
  }
  [[nodiscard]] sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace stavemoor::exports
