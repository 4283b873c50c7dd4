/*
 * Opens a DAT archive and serves its records by id. open() takes the descriptor, notes the file's
 * identity and length, decodes the header and then loads the directory, in that order, because
 * block_reader() depends on the descriptor, length and block size set before it. After that,
 * get_file() looks an id up in the loaded table, gathers the payload from its block chain and
 * decompresses it if flagged. read_raw() bypasses the directory and reads plain byte ranges.
 */
#include "stavemoor/dat/dat_database.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>

#include "archive_directory.h"
#include "block_reader.h"
#include "decompress.h"
#include "entry_table.h"
#include "stavemoor/common/regular_file.h"
#include "stavemoor/dat/archive_format.h"
#include "stavemoor/dat/cursor.h"

namespace stavemoor::dat {
namespace {

// Ties a field's name, used in error messages, to the member it fills. The row order in the table
// below decides which bytes land in which field.
struct HeaderWord {
  std::string_view name;
  std::uint32_t DatHeader::*member;
};

// The u32 fields before version_string, in file order.
constexpr HeaderWord kLeadingWords[] = {
    {"magic", &DatHeader::magic},
    {"block_size", &DatHeader::block_size},
    {"file_size", &DatHeader::file_size},
    {"dataset", &DatHeader::dataset},
    {"subset", &DatHeader::subset},
    {"free_head", &DatHeader::free_head},
    {"free_tail", &DatHeader::free_tail},
    {"free_count", &DatHeader::free_count},
    {"root_offset", &DatHeader::root_offset},
    {"new_lru", &DatHeader::new_lru},
    {"old_lru", &DatHeader::old_lru},
    {"use_lru", &DatHeader::use_lru},
    {"master_map_id", &DatHeader::master_map_id},
    {"engine_version", &DatHeader::engine_version},
    {"game_version", &DatHeader::game_version},
};

// `bytes` holds what the file has of the header; a short file fails on the
// first field it cannot fill.
DecodeResult<DatHeader> decode_header(std::span<const std::uint8_t> bytes) {
  // One cursor runs through all the reads, so each field starts where the previous one ended and
  // the statements must stay in file order.
  Cursor c(bytes);
  DatHeader h;
  for (const HeaderWord& word : kLeadingWords) {
    STAVEMOOR_ASSIGN_OR_RETURN(h.*word.member, field(c.read_u32(), word.name, "DatHeader"));
  }
  // The count comes from the destination array, so the copy below matches its size.
  STAVEMOOR_ASSIGN_OR_RETURN(
      const std::vector<std::uint8_t> version,
      field(c.read_byte_list(h.version_string.size()), "version_string", "DatHeader"));
  std::copy(version.begin(), version.end(), h.version_string.begin());
  STAVEMOOR_ASSIGN_OR_RETURN(h.version_minor, field(c.read_u32(), "version_minor", "DatHeader"));
  return h;
}

// Asks about the descriptor, not a path, so the answer concerns the file actually open even if its
// name now leads elsewhere.
DatResult<FileIdentity> identity_of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(DatError::system_io(Error::errno_text(errno)));
  // Folds seconds and nanoseconds into one number: 5 s and 20 ns become 5,000,000,020.
  constexpr std::int64_t kNanos = 1'000'000'000;
  return FileIdentity{
      .device = static_cast<std::uint64_t>(st.st_dev),
      .inode = static_cast<std::uint64_t>(st.st_ino),
      .size = static_cast<std::uint64_t>(st.st_size),
      .mtime_ns = std::int64_t{st.st_mtim.tv_sec} * kNanos + st.st_mtim.tv_nsec,
      .ctime_ns = std::int64_t{st.st_ctim.tv_sec} * kNanos + st.st_ctim.tv_nsec,
  };
}

}  // namespace

DatResult<RegularFile> open_archive_file(const std::string& path) {
  auto file = open_regular_file(AT_FDCWD, path, FollowLinks::kYes);
  if (!file) {
    // Copied out before the error is moved from. DatError::error_kind() later uses it to tell a
    // missing archive from an unreadable one.
    const int errnum = file.error().errnum;
    return std::unexpected(DatError::path_error(path, std::move(file).error().what, errnum));
  }
  // A file of exactly kMaxArchiveBytes is still accepted.
  if (file->size > kMaxArchiveBytes)
    return std::unexpected(DatError::path_error(
        path, fmt::format("is {} bytes, more than the 4 GiB an archive's offsets can address",
                          file->size)));
  return std::move(*file);
}

// Defined here, where entry_table.h has made EntryTable a complete type.
DatDatabase::DatDatabase() = default;
DatDatabase::DatDatabase(DatDatabase&&) noexcept = default;
DatDatabase& DatDatabase::operator=(DatDatabase&&) noexcept = default;
DatDatabase::~DatDatabase() = default;

DatResult<DatDatabase> DatDatabase::open(const std::string& path) {
  // Owned from the first moment, so every early return closes the file.
  DatDatabase db;
  STAVEMOOR_ASSIGN_OR_RETURN(RegularFile file, open_archive_file(path));
  db.fd_ = std::move(file.fd);
  STAVEMOOR_ASSIGN_OR_RETURN(db.identity_, identity_of(db.fd_.get()));
  // Every read stops here, the size seen at open, however the file grows.
  db.file_length_ = file.size;

  std::array<std::uint8_t, format::kHeaderSize> header_bytes{};
  // A short read is no error here: only the bytes obtained go to decode_header(). If the file ends
  // before the header starts, got is 0 and decoding fails on "magic".
  STAVEMOOR_ASSIGN_OR_RETURN(const std::size_t got,
                             read_up_to(db.fd_.get(), format::kHeaderOffset, header_bytes));
  STAVEMOOR_ASSIGN_OR_RETURN(db.header_, decode_header(std::span(header_bytes).first(got)));
  // A block must carry payload besides its link, or no chain could ever end.
  if (db.header_.block_size < format::kMinBlockSize)
    return std::unexpected(DatError::corruption(
        fmt::format("block size {} leaves no room for payload", db.header_.block_size)));

  // Must follow the block size check, since read_file_data() divides by the block size less its
  // link.
  STAVEMOOR_ASSIGN_OR_RETURN(EntryTable entries,
                             read_directory(db.block_reader(), db.header_.root_offset));
  // The non-throwing new turns a failed allocation of the table object into an error result, like
  // the other failures of open().
  db.entries_.reset(new (std::nothrow) EntryTable(std::move(entries)));
  if (db.entries_ == nullptr) return std::unexpected(DatError::io(Error::errno_text(ENOMEM)));
  return db;
}

DatResult<std::vector<std::uint8_t>> DatDatabase::get_file(std::uint32_t id) const {
  const DatFileEntry* found = directory().find(id);
  if (found == nullptr) return std::unexpected(DatError::not_found(id));
  const DatFileEntry& entry = *found;
  // entry.size counts the bytes as stored, so for a compressed record it differs from the length
  // finally returned.
  STAVEMOOR_ASSIGN_OR_RETURN(std::vector<std::uint8_t> bytes,
                             block_reader().read_file_data(entry.offset, entry.size));
  if (entry.compressed()) return decompress_lrs(bytes);
  return bytes;
}

// A moved-from archive reads as an empty one.
Directory DatDatabase::directory() const { return entries_ ? entries_->view() : Directory(); }

// Queries the system afresh, so comparing the result with the identity taken at open reveals a
// change in size or times since then.
DatResult<FileIdentity> DatDatabase::current_identity() const { return identity_of(fd_.get()); }

DatResult<std::size_t> DatDatabase::read_raw(std::uint64_t position,
                                             std::span<std::uint8_t> dest) const {
  // Also keeps the subtraction below from wrapping around. With a length of 1000, a 256-byte
  // request at 900 is cut to 100 bytes, and one at 1000 returns 0.
  if (position >= file_length_) return 0;
  return read_up_to(fd_.get(), position,
                    dest.first(static_cast<std::size_t>(
                        std::min<std::uint64_t>(dest.size(), file_length_ - position))));
}

// The reader borrows the descriptor without owning it, so it must not be used after this database
// closes the file.
BlockReader DatDatabase::block_reader() const {
  return BlockReader(fd_.get(), file_length_, header_.block_size);
}

}  // namespace stavemoor::dat
