// The error chain every layer of the command returns: an outermost message and
// the causes beneath it, innermost last. Each layer adds one line of context
// with `context()`; only `main` renders the chain and picks an exit status.
#pragma once

#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "stavemoor/common/export.h"

namespace stavemoor {

class [[nodiscard]] STAVEMOOR_EXPORT Error {
 public:
  explicit Error(std::string message) { chain_.push_back(std::move(message)); }

  // Builds an error from a whole chain, outermost first. `chain` must not be empty.
  static Error from_chain(std::vector<std::string> chain);

  // The system's wording for an errno value, with its number:
  // "No such file or directory (os error 2)".
  static Error from_errno(int errnum);
  static std::string errno_text(int errnum);

  // Returns this error wrapped in one more, outer, line of context.
  [[nodiscard]] Error context(std::string outer) &&;
  [[nodiscard]] Error context(std::string outer) const&;

  const std::string& message() const { return chain_.front(); }
  // Outermost first; chain()[0] is message(), the rest are the causes.
  const std::vector<std::string>& chain() const { return chain_; }

 private:
  Error() = default;
  std::vector<std::string> chain_;
};

template <typename T>
using Result = std::expected<T, Error>;

}  // namespace stavemoor

// Early return for std::expected values. The error is converted to the
// enclosing function's error type, so a DecodeError can travel up as a DatError.
#define STAVEMOOR_CONCAT_INNER(a, b) a##b
#define STAVEMOOR_CONCAT(a, b) STAVEMOOR_CONCAT_INNER(a, b)
#define STAVEMOOR_ASSIGN_OR_RETURN(lhs, expr)                        \
  auto STAVEMOOR_CONCAT(stavemoor_result_, __LINE__) = (expr);       \
  if (!STAVEMOOR_CONCAT(stavemoor_result_, __LINE__))                \
    return std::unexpected(                                          \
        std::move(STAVEMOOR_CONCAT(stavemoor_result_, __LINE__)).error()); \
  lhs = std::move(*STAVEMOOR_CONCAT(stavemoor_result_, __LINE__))
#define STAVEMOOR_RETURN_IF_ERROR(expr)                                        \
  do {                                                                         \
    auto stavemoor_status_ = (expr);                                           \
    if (!stavemoor_status_) return std::unexpected(std::move(stavemoor_status_).error()); \
  } while (0)
