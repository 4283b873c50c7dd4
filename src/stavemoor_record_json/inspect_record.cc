/*
 * Turns one record of a dat archive into JSON, or lists what the archive directories hold. The
 * overload taking a directory path settles which archive to use, opens it and checks that the id
 * is there, then hands over to the overload taking an open database, which fetches the bytes and
 * has record_json decode them. Failures travel back as Result errors, and the helpers at the top
 * add a hint about where the wanted record may be.
 */
#include "stavemoor/record_json/inspect_record.h"

#include <fmt/format.h>

#include "stavemoor/baker/baker.h"
#include "stavemoor/dat/dat_database.h"

namespace stavemoor::record_json {
namespace {

Result<dat::DatDatabase> open_archive(const std::string& dat_dir, ArchiveKind archive) {
  return baker::open_archive(dat_dir, archive_file(archive));
}

// The landblock records someone who typed `id` may have meant: a landblock
// id (four hex digits) is the likeliest slip, and an id of the cell archive
// names its landblock in the top 16 bits. With the cell archive's directory
// at hand, a landblock's other record is named only when it is there.
std::string landblock_records_hint(std::uint32_t id, ArchiveKind where,
                                   const dat::Directory* cell = nullptr) {
  if (id > 0xFFFF && where != ArchiveKind::kCell) return {};
  // A short id is the landblock itself, a long one carries it on top: 0x1234 and 0x12340100 both
  // give 0x1234, so terrain is 0x1234FFFF and buildings 0x1234FFFE.
  const std::uint32_t lb = id <= 0xFFFF ? id : id >> 16;
  const std::uint32_t terrain = lb << 16 | 0xFFFF, buildings = lb << 16 | 0xFFFE;
  if (id == terrain || id == buildings) {
    const std::uint32_t other = id == terrain ? buildings : terrain;
    // Without a directory nothing is known about the other record, so the hint stays empty rather
    // than guess.
    if (cell == nullptr || !cell->contains(other)) return {};
    return fmt::format("; landblock 0x{:04X} has its {} in 0x{:08X}", lb,
                       other == terrain ? "terrain" : "buildings", other);
  }
  return fmt::format(
      "; did you mean landblock 0x{:04X}'s terrain 0x{:08X} or its buildings 0x{:08X}, in {}?", lb,
      terrain, buildings, archive_file(ArchiveKind::kCell).file_name);
}

// The two wordings differ only in how they name the archive: short name in the plain error, file
// name in the user's words.
Error no_decoder(ArchiveKind where, std::uint32_t id) {
  const std::string hint = landblock_records_hint(id, where);
  return Error(fmt::format("no decoder for record 0x{:08X} in {}{}", id,
                           archive_file(where).short_name, hint))
      .with_user_words(fmt::format("no decoder for record 0x{:08X} in {}{}", id,
                                   archive_file(where).file_name, hint));
}

Error not_in_archive(const dat::DatDatabase& db, ArchiveKind where, std::uint32_t id) {
  const ArchiveKind home = default_archive(id);
  // Held in a local so that its address can be passed to the hint below.
  const dat::Directory directory = db.directory();
  // An id that has a decoder in its default archive is pointed there; otherwise the landblock hint
  // applies, with the directory passed only when it is the cell archive's.
  const std::string elsewhere =
      home != where && record_type_of(home, id)
          ? fmt::format("; records like it are read from {}", archive_file(home).file_name)
          : landblock_records_hint(id, where, where == ArchiveKind::kCell ? &directory : nullptr);
  return Error(
      fmt::format("record 0x{:08X} is not in {}{}", id, archive_file(where).file_name, elsewhere));
}

}  // namespace

Result<Json> inspect_record(const dat::DatDatabase& db, ArchiveKind where, std::uint32_t id) {
  const std::string_view short_name = archive_file(where).short_name;
  const auto type = record_type_of(where, id);
  // Checked before the fetch, so an id without a decoder costs no read.
  if (!type) return std::unexpected(no_decoder(where, id));
  const auto bytes = db.get_file(id);
  if (!bytes)
    return std::unexpected(bytes.error().to_error().context(
        fmt::format("fetch 0x{:08X} from {}", id, short_name),
        fmt::format("fetch 0x{:08X} from {}", id, archive_file(where).file_name)));
  auto record = record_json::record_json(*type, *bytes);
  if (!record)
    return std::unexpected(
        std::move(record.error()).context(fmt::format("parse {} 0x{:08X}", to_string(*type), id)));
  return Json{{"archive", to_string(where)},
              {"id", hex32_json(id)},
              {"type", to_string(*type)},
              {"record", std::move(*record)}};
}

Result<Json> inspect_record(const std::string& dat_dir, std::uint32_t id,
                            std::optional<ArchiveKind> archive) {
  const ArchiveKind where = archive.value_or(default_archive(id));
  // A record no decoder reads is refused before the archive is opened,
  // unless the archive was named: then whether it holds the record is news.
  if (!archive && !record_type_of(where, id)) return std::unexpected(no_decoder(where, id));
  STAVEMOOR_ASSIGN_OR_RETURN(const dat::DatDatabase db, open_archive(dat_dir, where));
  // Caught here because this error can suggest another archive or record, which the fetch error in
  // the other overload does not.
  if (!db.directory().contains(id)) return std::unexpected(not_in_archive(db, where, id));
  return inspect_record(db, where, id);
}

Result<std::vector<Json>> list_records(const std::string& dat_dir,
                                       std::optional<ArchiveKind> archive,
                                       std::optional<RecordType> type) {
  std::vector<Json> lines;
  for (const ArchiveKind kind : kArchiveKinds) {
    // Skipped before opening, so an archive that was not asked for need not be present.
    if (archive && *archive != kind) continue;
    STAVEMOOR_ASSIGN_OR_RETURN(const dat::DatDatabase db, open_archive(dat_dir, kind));
    for (const auto [id, entry] : db.directory()) {
      const auto named = record_type_of(kind, id);
      // An id without a decoder has an empty optional here, which differs from any requested type
      // and is dropped. With no type requested it is listed, its type null.
      if (type && named != type) continue;
      lines.push_back({{"archive", to_string(kind)},
                       {"id", hex32_json(id)},
                       {"type", named ? Json(to_string(*named)) : Json(nullptr)},
                       {"size", entry.size},
                       {"compressed", entry.compressed()}});
    }
  }
  return lines;
}

}  // namespace stavemoor::record_json
