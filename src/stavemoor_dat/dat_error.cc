#include "stavemoor/dat/dat_error.h"

#include <fmt/format.h>

namespace stavemoor::dat {

DatError DatError::io(std::string io_text) { return DatError(Kind::kIo, std::move(io_text)); }

DatError DatError::system_io(std::string io_text) {
  return DatError(Kind::kSystemIo, std::move(io_text));
}

DatError DatError::bin_read(DecodeError error) {
  DatError e(Kind::kBinRead, error.to_string());
  e.decode_ = std::move(error);
  return e;
}

DatError DatError::not_found(std::uint32_t id) {
  DatError e(Kind::kNotFound, "");
  e.id_ = id;
  return e;
}

DatError DatError::duplicate_id(std::uint32_t id) {
  DatError e(Kind::kDuplicateId, "");
  e.id_ = id;
  return e;
}

DatError DatError::duplicate_namespaced_id(std::string name_space, std::uint32_t id) {
  DatError e(Kind::kDuplicateNamespacedId, std::move(name_space));
  e.id_ = id;
  return e;
}

DatError DatError::invalid_magic(std::string text) {
  return DatError(Kind::kInvalidMagic, std::move(text));
}

DatError DatError::unsupported_version(std::uint32_t version) {
  DatError e(Kind::kUnsupportedVersion, "");
  e.id_ = version;
  return e;
}

DatError DatError::invalid_namespace(std::string text) {
  return DatError(Kind::kInvalidNamespace, std::move(text));
}

DatError DatError::corruption(std::string text) {
  return DatError(Kind::kCorruption, std::move(text));
}

DatError DatError::decompression_failed(std::uint32_t id) {
  DatError e(Kind::kDecompressionFailed, "");
  e.id_ = id;
  return e;
}

DatError DatError::path_error(std::string path, std::string io_text) {
  DatError e(Kind::kPathError, std::move(io_text));
  e.path_ = std::move(path);
  return e;
}

DatError DatError::other(std::string text) { return DatError(Kind::kOther, std::move(text)); }

std::string DatError::to_string() const {
  switch (kind_) {
    case Kind::kIo:
    case Kind::kSystemIo: return "IO error: " + text_;
    case Kind::kBinRead: return "Binary read error: " + text_;
    case Kind::kNotFound: return fmt::format("File ID {:08X} not found in provider", id_);
    case Kind::kDuplicateId: return fmt::format("Duplicate File ID {:08X} detected", id_);
    case Kind::kDuplicateNamespacedId:
      return fmt::format("Duplicate namespaced file {}:{:08X} detected", text_, id_);
    case Kind::kInvalidMagic: return "Invalid magic for format: " + text_;
    case Kind::kUnsupportedVersion: return fmt::format("Unsupported version: {}", id_);
    case Kind::kInvalidNamespace: return "Invalid namespace: " + text_;
    case Kind::kCorruption: return "Corruption detected: " + text_;
    case Kind::kDecompressionFailed:
      return fmt::format("Failed to recover compressed file {:08X}", id_);
    case Kind::kPathError: return fmt::format("Failed to open file at {}: {}", path_, text_);
    case Kind::kOther: return "Other error: " + text_;
  }
  return text_;
}

std::vector<std::string> DatError::chain() const {
  std::vector<std::string> out{to_string()};
  switch (kind_) {
    case Kind::kIo:
    case Kind::kSystemIo:
    case Kind::kPathError:
    case Kind::kBinRead: out.push_back(text_); break;
    default: break;
  }
  return out;
}

}  // namespace stavemoor::dat
