// The error chain every layer of the command returns: an outermost message and
// the causes beneath it, innermost last. Each layer adds one line of context
// with `context()`; only `main` renders the chain and picks an exit status.
// The chain carries a kind, set where the failure is understood and kept by
// every context, so a caller can decide (retry, skip, name the file to
// replace) without reading the words.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "stavemoor/common/export.h"

namespace stavemoor {

// What kind of failure an error is. The values are kept: the C interface's
// statuses and the Python exception classes are made from them.
enum class ErrorKind : int {
  kUnspecified = 0,     // nothing more is known than the words
  kUsage = 1,           // an argument the caller gave is refused
  kArchiveMissing = 2,  // an archive file is not there (absent, or not a regular file)
  kArchiveUnreadable =
      3,               // an archive cannot be read: the system failed, or its container is damaged
  kArchiveModded = 4,  // the archives are not the client's own (the bake refuses them)
  kRecordMissing = 5,  // a record the job needs is not in its archive
  kRecordCorrupt = 6,  // a record's bytes do not decode
  kNotABake = 7,       // a directory given as a bake is not one
  kBakeFileMismatch = 8,   // a bake's file does not match its sidecar, has none, or does not parse
  kOutputNotWritable = 9,  // an output file or directory cannot be created or written
  kOutOfSpace = 10,        // the disk or the quota is full
  kCancelled = 11,         // the caller asked the work to stop
};
inline constexpr int kErrorKindCount = 12;

// "unspecified", "usage", "archive_missing", ... (the Python classes' `kind`).
[[nodiscard]] STAVEMOOR_EXPORT std::string_view to_string(ErrorKind kind);
// One sentence on what the kind means, as the comments above say it.
[[nodiscard]] STAVEMOOR_EXPORT std::string_view describe(ErrorKind kind);
[[nodiscard]] STAVEMOOR_EXPORT std::optional<ErrorKind> error_kind_of(int value);

class [[nodiscard]] STAVEMOOR_EXPORT Error {
 public:
  explicit Error(std::string message) { chain_.push_back(std::move(message)); }
  Error(ErrorKind kind, std::string message) : Error(std::move(message)) { kind_ = kind; }

  // Builds an error from a whole chain, outermost first. `chain` must not be empty.
  static Error from_chain(std::vector<std::string> chain);

  // The system's wording for an errno value, with its number:
  // "No such file or directory (os error 2)". A full disk or quota is
  // kOutOfSpace; any other errno leaves the kind to the caller.
  static Error from_errno(int errnum);
  static std::string errno_text(int errnum);

  // Returns this error wrapped in one more, outer, line of context.
  [[nodiscard]] Error context(std::string outer) &&;
  [[nodiscard]] Error context(std::string outer) const&;
  // The same with the line as a user of the companion command reads it,
  // where the words the bake's own report fixes differ ("client_portal.dat"
  // for the report's "portal.dat", a missing record said plainly).
  [[nodiscard]] Error context(std::string outer, std::string in_user_words) &&;
  // The outermost line in a user's words (see above).
  [[nodiscard]] Error with_user_words(std::string in_user_words) &&;
  // chain() with each line in a user's words where it has them.
  [[nodiscard]] std::vector<std::string> user_chain() const;

  [[nodiscard]] ErrorKind kind() const { return kind_; }
  // The same error as `kind`: what the layer that understands it says it is.
  [[nodiscard]] Error with_kind(ErrorKind kind) && {
    kind_ = kind;
    return std::move(*this);
  }
  // As with_kind, but only when nothing more precise is known yet (a full
  // disk stays a full disk when the writer calls it "not writable").
  [[nodiscard]] Error or_kind(ErrorKind kind) && {
    if (kind_ == ErrorKind::kUnspecified) kind_ = kind;
    return std::move(*this);
  }

  const std::string& message() const { return chain_.front(); }
  // Outermost first; chain()[0] is message(), the rest are the causes.
  const std::vector<std::string>& chain() const { return chain_; }

 private:
  Error() = default;
  std::vector<std::string> chain_;
  std::vector<std::string> user_words_;  // empty, or one per line: "" where the line stands as is
  ErrorKind kind_ = ErrorKind::kUnspecified;
};

template <typename T>
using Result = std::expected<T, Error>;

}  // namespace stavemoor

// Early return for std::expected values. The error is converted to the
// enclosing function's error type, so a DecodeError can travel up as a DatError.
#define STAVEMOOR_CONCAT_INNER(a, b) a##b
#define STAVEMOOR_CONCAT(a, b) STAVEMOOR_CONCAT_INNER(a, b)
// NOLINTBEGIN(bugprone-macro-parentheses): `lhs` is a declaration, which parentheses would break.
#define STAVEMOOR_ASSIGN_OR_RETURN(lhs, expr)                                                 \
  auto STAVEMOOR_CONCAT(stavemoor_result_, __LINE__) = (expr);                                \
  if (!STAVEMOOR_CONCAT(stavemoor_result_, __LINE__))                                         \
    return std::unexpected(std::move(STAVEMOOR_CONCAT(stavemoor_result_, __LINE__)).error()); \
  lhs = std::move(*STAVEMOOR_CONCAT(stavemoor_result_, __LINE__))
// NOLINTEND(bugprone-macro-parentheses)
#define STAVEMOOR_RETURN_IF_ERROR(expr)                                                   \
  do {                                                                                    \
    auto stavemoor_status_ = (expr);                                                      \
    if (!stavemoor_status_) return std::unexpected(std::move(stavemoor_status_).error()); \
  } while (0)
