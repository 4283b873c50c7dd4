/*
 * Builds the archive errors and turns them into text and into the general Error type. Each factory
 * sets a kind and just the details that kind needs, and the other methods switch on the kind to
 * decide which details to read. to_error() joins the two views, taking its messages from chain()
 * and its category from error_kind().
 */
#include "stavemoor/dat/dat_error.h"

#include <fmt/format.h>

#include <cerrno>

namespace stavemoor::dat {

DatError DatError::io(std::string io_text) { return DatError(Kind::kIo, std::move(io_text)); }

DatError DatError::system_io(std::string io_text) {
  return DatError(Kind::kSystemIo, std::move(io_text));
}

// The text is taken before the decode error is moved into decode_.
DatError DatError::bin_read(DecodeError error) {
  DatError e(Kind::kBinRead, error.to_string());
  e.decode_ = std::move(error);
  return e;
}

// The text stays empty because to_string() builds the message from the id.
DatError DatError::not_found(std::uint32_t id) {
  DatError e(Kind::kNotFound, "");
  e.id_ = id;
  return e;
}

DatError DatError::corruption(std::string text) {
  return DatError(Kind::kCorruption, std::move(text));
}

DatError DatError::path_error(std::string path, std::string io_text, int errnum) {
  DatError e(Kind::kPathError, std::move(io_text));
  e.path_ = std::move(path);
  e.errnum_ = errnum;
  return e;
}

// Only a missing record gets separate wording for the user; for id 0x1A it names 0x0000001A.
Error DatError::to_error() const {
  Error error = Error::from_chain(chain()).with_kind(error_kind());
  if (kind_ == Kind::kNotFound)
    return std::move(error).with_user_words(
        fmt::format("record 0x{:08X} is not in the archive", id_));
  return error;
}

ErrorKind DatError::error_kind() const {
  switch (kind_) {
    case Kind::kNotFound:
      return ErrorKind::kRecordMissing;
    case Kind::kBinRead:
      return ErrorKind::kRecordCorrupt;
    // The container itself: its bytes end early, its directory or block
    // chain is damaged, or the system failed the read.
    case Kind::kIo:
    case Kind::kSystemIo:
    case Kind::kCorruption:
      return ErrorKind::kArchiveUnreadable;
    case Kind::kPathError:
      // Both codes mean that nothing exists at the path: the file is absent, or a parent in the
      // path is not a directory.
      return errnum_ == ENOENT || errnum_ == ENOTDIR ? ErrorKind::kArchiveMissing
                                                     : ErrorKind::kArchiveUnreadable;
  }
  // Reached only if kind_ holds none of the values listed above.
  return ErrorKind::kUnspecified;
}

std::string DatError::to_string() const {
  switch (kind_) {
    case Kind::kIo:
    case Kind::kSystemIo:
      return "IO error: " + text_;
    case Kind::kBinRead:
      return "Binary read error: " + text_;
    case Kind::kNotFound:
      return fmt::format("File ID {:08X} not found in provider", id_);
    case Kind::kCorruption:
      return "Corruption detected: " + text_;
    case Kind::kPathError:
      return fmt::format("Failed to open file at {}: {}", path_, text_);
  }
  return text_;
}

// Outermost message first, then the bare cause where there is one: io("x") gives "IO error: x",
// "x". Not-found and corruption errors yield a single message.
std::vector<std::string> DatError::chain() const {
  std::vector<std::string> out{to_string()};
  switch (kind_) {
    case Kind::kIo:
    case Kind::kSystemIo:
    case Kind::kPathError:
    case Kind::kBinRead:
      out.push_back(text_);
      break;
    default:
      break;
  }
  return out;
}

}  // namespace stavemoor::dat
