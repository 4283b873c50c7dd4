/*
 * Maps record ids to decoders and decoded records to JSON. An archive and an id give a RecordType,
 * the type selects an unpack function, and decoded_json runs it and converts the result through
 * the to_json overloads. Decoding errors and JSON exceptions both come back as Result errors.
 */
#include "stavemoor/record_json/record_json.h"

#include "stavemoor/dat/record_kind.h"
#include "stavemoor/record_json/record_json_adl.h"

namespace stavemoor::record_json {
namespace {

// Overloads for the error types of the unpackers, so that decoded_json can treat them alike.
Error error_of(const dat::DatError& e) { return e.to_error(); }
Error error_of(const dat::DecodeError& e) {
  return Error(ErrorKind::kRecordCorrupt, e.to_string());
}

template <typename Record, typename Unpack>
Result<Json> decoded_json(std::span<const std::uint8_t> bytes, Unpack unpack) {
  auto record = unpack(bytes);
  if (!record) return std::unexpected(error_of(record.error()));
  // Conversion can throw even after a clean decode, for instance on a BSP tree nested too deeply
  // to print.
  try {
    return Json(*record);
  } catch (const Json::exception& e) {
    return std::unexpected(Error(e.what()));
  }
}

}  // namespace

std::string_view to_string(RecordType type) {
  switch (type) {
    case RecordType::kCellLandblock:
      return "CellLandblock";
    case RecordType::kLandblockInfo:
      return "LandblockInfo";
    case RecordType::kRegion:
      return "Region";
    case RecordType::kScene:
      return "Scene";
    case RecordType::kSetupModel:
      return "SetupModel";
    case RecordType::kGfxObj:
      return "GfxObj";
  }
  // Reached only by a value outside the enum; with no default label, compilers can warn when an
  // enumerator lacks a case.
  return "unknown";
}

std::string_view to_string(ArchiveKind archive) {
  switch (archive) {
    case ArchiveKind::kPortal:
      return "portal";
    case ArchiveKind::kCell:
      return "cell";
    case ArchiveKind::kLocal:
      return "local";
  }
  return "unknown";
}

const baker::ArchiveFile& archive_file(ArchiveKind archive) {
  // The enum value is the index, so the enumerators and kArchiveFiles must keep the same order.
  return baker::kArchiveFiles[static_cast<std::size_t>(archive)];
}

// The portal archive is the fallback, even for an id no decoder knows; the local archive is never
// chosen and has to be named.
ArchiveKind default_archive(std::uint32_t id) {
  return dat::cell_record_kind(id) ? ArchiveKind::kCell : ArchiveKind::kPortal;
}

// The same id can mean different things in different archives, so both are needed. The local
// archive has no decoders and gives an empty result.
std::optional<RecordType> record_type_of(ArchiveKind archive, std::uint32_t id) {
  if (archive == ArchiveKind::kCell) return dat::cell_record_kind(id);
  if (archive == ArchiveKind::kPortal) return dat::portal_record_kind(id);
  return std::nullopt;
}

// The type is taken on the caller's word and should come from record_type_of for the same id.
Result<Json> record_json(RecordType type, std::span<const std::uint8_t> bytes) {
  using namespace dat;
  switch (type) {
    case RecordType::kCellLandblock:
      return decoded_json<landblock::CellLandblock>(bytes, landblock::CellLandblock::unpack);
    case RecordType::kLandblockInfo:
      return decoded_json<landblock::LandblockInfo>(bytes, landblock::LandblockInfo::unpack);
    case RecordType::kRegion:
      return decoded_json<file_type::Region>(bytes, file_type::Region::unpack);
    case RecordType::kScene:
      return decoded_json<file_type::Scene>(bytes, file_type::Scene::unpack);
    case RecordType::kSetupModel:
      return decoded_json<file_type::SetupModel>(bytes, file_type::SetupModel::unpack);
    case RecordType::kGfxObj:
      return decoded_json<file_type::GfxObj>(bytes, file_type::GfxObj::unpack);
  }
  return std::unexpected(Error("unknown record type"));
}

}  // namespace stavemoor::record_json
