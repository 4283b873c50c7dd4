/*
 * Describes why decoding failed and where. A factory fixes the kind and message, in_field adds one
 * context line per enclosing field as the error travels outward, and to_string prints the message
 * followed by those lines.
 */
#include "stavemoor/dat/decode_error.h"

#include <fmt/format.h>

namespace stavemoor::dat {

std::string ContextLine::text() const {
  return fmt::format("While parsing field '{}' in {}", field, record);
}

DecodeError DecodeError::end_of_data(std::string_view text) {
  return DecodeError(DecodeErrorKind::kEndOfData, std::string(text));
}

DecodeError DecodeError::assertion(std::string_view text, std::uint64_t position) {
  return DecodeError(DecodeErrorKind::kAssertion, fmt::format("{} at 0x{:x}", text, position));
}

DecodeError DecodeError::custom(std::string_view text, std::uint64_t position) {
  return DecodeError(DecodeErrorKind::kCustom, fmt::format("{} at 0x{:x}", text, position));
}

DecodeError DecodeError::io(std::string_view text) {
  return DecodeError(DecodeErrorKind::kIo, std::string(text));
}

// Callable only on an rvalue, so an error can be extended and passed on without a copy. Lines are
// appended, which leaves the innermost field first.
DecodeError&& DecodeError::in_field(std::string_view field, std::string_view record,
                                    std::source_location where) && {
  context_.push_back(ContextLine{field, record, where.file_name(), where.line()});
  return std::move(*this);
}

std::string DecodeError::to_string() const {
  std::string out = message_;
  for (const ContextLine& line : context_) {
    std::string_view file = line.file;
    // Cuts the path to start at its last src directory: /a/src/b.cc becomes src/b.cc. A path
    // without /src/ is printed whole.
    if (auto pos = file.rfind("/src/"); pos != std::string_view::npos) file.remove_prefix(pos + 1);
    fmt::format_to(std::back_inserter(out), "\n{} at {}:{}", line.text(), file, line.line);
  }
  return out;
}

}  // namespace stavemoor::dat
