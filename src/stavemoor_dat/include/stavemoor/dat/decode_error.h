// The failure of a record reader: what went wrong, where, and the chain of
// fields that were being read ("While parsing field 'x' in Vector3"), innermost first.
#pragma once

#include <cstdint>
#include <expected>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "stavemoor/common/export.h"

namespace stavemoor::dat {

enum class DecodeErrorKind {
  kEndOfData,  // fewer bytes remain than a read needs
  kAssertion,  // a reader rejected its own arguments or data
  kCustom,     // a record decoder rejected a value
  kIo,         // the position could not be moved
};

struct STAVEMOOR_EXPORT ContextLine {
  std::string_view field;
  std::string_view record;
  // Where the field is read, so a report leads straight to the layout.
  const char* file = "";
  std::uint32_t line = 0;

  std::string text() const;  // "While parsing field 'x' in Vector3"
};

class [[nodiscard]] STAVEMOOR_EXPORT DecodeError {
 public:
  static constexpr std::string_view kFillBuffer = "failed to fill whole buffer";
  static constexpr std::string_view kNotEnoughBytes = "not enough bytes in reader";
  static constexpr std::string_view kBadSeek = "invalid seek to a negative or overflowing position";

  static DecodeError end_of_data(std::string_view text = kFillBuffer);
  static DecodeError assertion(std::string_view text, std::uint64_t position);
  static DecodeError custom(std::string_view text, std::uint64_t position);
  static DecodeError io(std::string_view text = kBadSeek);

  DecodeErrorKind kind() const { return kind_; }
  // The message alone: "failed to fill whole buffer", "Unsupported PString length size at 0x1c".
  const std::string& message() const { return message_; }
  const std::vector<ContextLine>& context() const { return context_; }

  // Adds the context line of an enclosing field (called from the inside out).
  DecodeError&& in_field(std::string_view field, std::string_view record,
                         std::source_location where = std::source_location::current()) &&;

  // The message followed by one line per context entry, innermost first.
  std::string to_string() const;

 private:
  DecodeError(DecodeErrorKind kind, std::string message)
      : kind_(kind), message_(std::move(message)) {}

  DecodeErrorKind kind_;
  std::string message_;
  std::vector<ContextLine> context_;
};

template <typename T>
using DecodeResult = std::expected<T, DecodeError>;

// Wraps the failure of one field's reader in that field's context line.
template <typename T>
[[nodiscard]] DecodeResult<T> field(DecodeResult<T> result, std::string_view name,
                                    std::string_view record,
                                    std::source_location where = std::source_location::current()) {
  if (!result) return std::unexpected(std::move(result).error().in_field(name, record, where));
  return result;
}

}  // namespace stavemoor::dat
