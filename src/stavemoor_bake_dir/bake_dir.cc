/*
 * Gives access to a bake directory through one descriptor, opened once by BakeDir::open. Listing,
 * reading and stamping resolve names relative to that descriptor, so they stay with the same
 * directory even if its path is renamed or reused; the stored path serves only for messages.
 * landblocks() filters and sorts what names() lists, and read_placements() fetches a landblock's
 * file by way of read_verified_bake_file. parse_placement_file works on text alone and adds the
 * limit per landblock.
 */
#include "stavemoor/bake_dir/bake_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "stavemoor/bake_dir/output_file.h"
#include "stavemoor/bake_dir/verified_file.h"
#include "stavemoor/baker/bake_files.h"
#include "stavemoor/common/regular_file.h"
#include "stavemoor/common/text.h"

namespace stavemoor::bake_dir {

Result<BakeDir> BakeDir::open(const std::string& path) {
  // O_DIRECTORY makes the open fail for anything but a directory, so a plain file is refused here
  // with kNotABake, as is a missing path.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd)
    return std::unexpected(Error::from_errno(errno)
                               .context(fmt::format("open bake directory `{}`", lossy_utf8(path)))
                               .with_kind(ErrorKind::kNotABake));
  return BakeDir(path, std::move(fd));
}

Result<std::vector<std::string>> BakeDir::names() const {
  const auto fail = [this](int errnum) {
    return std::unexpected(Error::from_errno(errnum).context(
        fmt::format("list bake directory `{}`", lossy_utf8(path_))));
  };
  // The listing has a descriptor of its own, so that ours keeps its place.
  const int copy = ::openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return fail(errno);
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    // Saved first, because close() may overwrite errno. The descriptor is closed by hand because a
    // failed fdopendir does not take it over.
    const int errnum = errno;
    ::close(copy);
    return fail(errnum);
  }
  std::vector<std::string> out;
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // is cleared before each call.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") out.emplace_back(name);
  }
  // Read before closedir, which may change errno and which also closes the copied descriptor.
  const int errnum = errno;
  ::closedir(dir);
  if (errnum != 0) return fail(errnum);
  return out;
}

Result<std::vector<std::uint16_t>> BakeDir::landblocks() const {
  STAVEMOOR_ASSIGN_OR_RETURN(const std::vector<std::string> all, names());
  std::vector<std::uint16_t> out;
  for (const std::string& name : all)
    if (const auto lb = baker::landblock_of_placement_file(name)) out.push_back(*lb);
  // Directory order is arbitrary; diff_bake_dirs relies on this list being ascending.
  std::sort(out.begin(), out.end());
  return out;
}

std::expected<std::string, BakeFileError> BakeDir::read_file(const std::string& name,
                                                             std::uint64_t max_bytes) const {
  std::string bytes;
  if (auto read = read_file_into(name, max_bytes, bytes); !read)
    return std::unexpected(std::move(read).error());
  return bytes;
}

std::expected<void, BakeFileError> BakeDir::read_file_into(const std::string& name,
                                                           std::uint64_t max_bytes,
                                                           std::string& bytes) const {
  auto file = open_regular_file(fd_.get(), name, FollowLinks::kNo);
  if (!file) {
    auto refusal = std::move(file).error();
    // ENOENT can mean that the file is missing or that the whole directory is gone. Only the first
    // sets the error's leading flag to true; a removed directory must not pass for a bake that
    // lacks one file.
    if (refusal.errnum == ENOENT && removed())
      return std::unexpected(BakeFileError{
          false, fmt::format("the bake directory `{}` was removed after it was opened",
                             lossy_utf8(path_))});
    return std::unexpected(BakeFileError{refusal.errnum == ENOENT, std::move(refusal.what)});
  }
  // Checked before any reading, so an oversized file is refused without being loaded. A file of
  // exactly max_bytes is accepted.
  if (file->size > max_bytes)
    return std::unexpected(BakeFileError{
        false, fmt::format("is {} bytes, more than the {} a file of its kind can hold", file->size,
                           max_bytes)});
  if (const int errnum = read_at_most_into(file->fd.get(), file->size, bytes); errnum != 0)
    return std::unexpected(BakeFileError{false, Error::errno_text(errnum)});
  return {};
}

// A directory removed while open stays reachable through its descriptor, but with a link count of
// 0. If fstat itself fails, the answer is false.
bool BakeDir::removed() const {
  struct stat st {};
  return ::fstat(fd_.get(), &st) == 0 && st.st_nlink == 0;
}

// Describes the state of a landblock's placement file and its sidecar in one string, for
// comparison with a later stamp; the contents are not read.
std::string BakeDir::placement_stamp(std::uint16_t landblock) const {
  const std::string name = baker::placement_file_name(landblock);
  std::string out;
  for (const std::string& file : {name, name + std::string(baker::kSidecarSuffix)}) {
    struct stat st {};
    if (::fstatat(fd_.get(), file.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // A file that cannot be examined contributes its error number, so its appearance or
      // disappearance changes the stamp as well.
      out += fmt::format("-{};", errno);
      continue;
    }
    // Every write or rename moves the change time, so it stands for the modification time too.
    out +=
        fmt::format("{}:{}:{}.{};", st.st_ino, st.st_size, st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
  }
  return out;
}

Result<std::optional<std::vector<scenery_bake::Placement>>> BakeDir::read_placements(
    std::uint16_t landblock) const {
  STAVEMOOR_ASSIGN_OR_RETURN(auto file, read_verified_bake_file(*this, landblock));
  // No file is a successful result holding an empty optional, distinct from an error and from a
  // file with no placements.
  if (!file) return std::nullopt;
  return std::optional(std::move(file->placements));
}

Result<std::vector<std::uint16_t>> bake_dir_landblocks(const std::string& dir) {
  STAVEMOOR_ASSIGN_OR_RETURN(const BakeDir opened, BakeDir::open(dir));
  return opened.landblocks();
}

Result<std::vector<scenery_bake::Placement>> parse_placement_file(std::string_view text) {
  auto placements = baker::parse_placement_lines(text);
  // A parse error passes through unchanged; the limit applies only to text that parsed, and a
  // count equal to it is accepted.
  if (placements && placements->size() > kMostPlacementsPerLandblock)
    return std::unexpected(Error(fmt::format("holds {} placements, more than the {} of a landblock",
                                             placements->size(), kMostPlacementsPerLandblock)));
  return placements;
}

}  // namespace stavemoor::bake_dir
