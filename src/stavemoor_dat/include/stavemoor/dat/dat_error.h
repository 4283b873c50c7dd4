// The DAT library's error type: a closed set of kinds, each with its fixed
// display text, and for Io / SystemIo / PathError / BinRead the underlying cause.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "stavemoor/common/error.h"
#include "stavemoor/common/export.h"
#include "stavemoor/dat/decode_error.h"

namespace stavemoor::dat {

class [[nodiscard]] STAVEMOOR_EXPORT DatError {
 public:
  enum class Kind {
    kIo,        // the archive's bytes end before what they promise: absent or damaged
    kSystemIo,  // the operating system failed the read: says nothing about the archive
    kBinRead,
    kNotFound,
    kCorruption,
    kPathError,
  };

  // `io_text` is the I/O error's own wording, e.g. "failed to fill whole buffer"
  // or "No such file or directory (os error 2)".
  static DatError io(std::string io_text);
  // A failure of the system call itself (errno other than end of file); shown
  // like Io, but callers must not take it for a missing or damaged record.
  static DatError system_io(std::string io_text);
  static DatError bin_read(DecodeError error);
  static DatError not_found(std::uint32_t id);
  static DatError corruption(std::string text);
  // `errnum` is the failed open's errno, 0 when the name is there but is not
  // a regular file or cannot be an archive.
  static DatError path_error(std::string path, std::string io_text, int errnum = 0);

  // A decode error travelling out of a record decoder becomes BinRead.
  DatError(DecodeError error) : DatError(bin_read(std::move(error))) {}  // NOLINT: implicit

  Kind kind() const { return kind_; }
  bool is_system_failure() const { return kind_ == Kind::kSystemIo; }
  // The displayed text, e.g. "File ID 13000000 not found in provider".
  std::string to_string() const;
  // The decode error of a BinRead, if any.
  const std::optional<DecodeError>& decode_error() const { return decode_; }
  // The display text followed by the cause's text (Io, PathError, BinRead).
  std::vector<std::string> chain() const;
  // What the failure means to a caller: an archive missing or unreadable, a
  // record missing or corrupt.
  ErrorKind error_kind() const;
  // As an error chain for the command's report, of that kind.
  Error to_error() const;

 private:
  DatError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;                   // the payload as text
  std::string path_;                   // PathError only
  std::uint32_t id_ = 0;               // NotFound
  int errnum_ = 0;                     // PathError
  std::optional<DecodeError> decode_;  // BinRead only
};

template <typename T>
using DatResult = std::expected<T, DatError>;

}  // namespace stavemoor::dat
