/*
 * Vets a DAT directory in steps that grow more costly: file system metadata first, then the
 * archives' record directories, and last a digest of each whole archive. The first failing step
 * returns its error and the later ones do not run. The three archives are addressed by their
 * position in kArchives throughout, so paths, open databases and hashes must keep the same order.
 * The databases that were checked and hashed are the ones moved into the result, not reopened by
 * path.
 */
#include "stavemoor/bake_dir/preflight.h"

#include <dirent.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <memory>
#include <string_view>

#include "phase_scope.h"
#include "stavemoor/bake_dir/output_file.h"
#include "stavemoor/bake_dir/sha256.h"
#include "stavemoor/baker/archive_files.h"
#include "stavemoor/common/text.h"

namespace stavemoor::bake_dir {
namespace {

using baker::ArchiveFile;
// Examined in this order at every step.
constexpr auto& kArchives = baker::kArchiveFiles;

constexpr std::string_view kRefusal = " — bake refuses to run against custom DATs";

// unique_ptr skips its deleter for a null pointer, so a failed opendir can be held and tested
// without closedir being called on it.
struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// The next entry other than "." and "..", nothing at the end, or the system
// error of a failed read.
Result<std::optional<std::string>> next_entry(DIR* dir) {
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart. It
    // leaves errno alone at the end, so a stale value from an earlier call would look like a read
    // error.
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) return std::unexpected(Error::from_errno(errno));
      return std::nullopt;
    }
    const std::string_view name = entry->d_name;
    // The name is copied out because the next readdir or closedir may invalidate the entry it
    // points into.
    if (name != "." && name != "..") return std::string(name);
  }
}

Result<void> check_is_directory(const std::string& dat_dir) {
  struct stat info {};
  // stat follows links, so a link to a directory passes. A path that cannot be examined at all
  // gets the same refusal as one that is not a directory.
  if (stat(dat_dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return std::unexpected(
        Error(ErrorKind::kArchiveMissing,
              fmt::format("--dat-dir `{}` is not a directory", lossy_utf8(dat_dir))));
  return {};
}

Result<void> check_archive_files(const std::string& dat_dir) {
  for (const ArchiveFile& archive : kArchives) {
    const std::string path = join_path(dat_dir, archive.file_name);
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
      // Saved at once, since the formatting below may change errno and the value is needed twice,
      // for the text and for the kind.
      const int errnum = errno;
      return std::unexpected(
          Error::from_errno(errnum)
              .context(fmt::format("stat {} at `{}`", archive.file_name, lossy_utf8(path)))
              .or_kind(errnum == ENOENT ? ErrorKind::kArchiveMissing
                                        : ErrorKind::kArchiveUnreadable));
    }
    if (!S_ISREG(info.st_mode))
      // Metadata follows links, so the kind can never be a symlink.
      return std::unexpected(Error(
          ErrorKind::kArchiveMissing,
          fmt::format(
              "--dat-dir: `{}` is not a regular file (got file_type=FileType {{ is_file: false, "
              "is_dir: {}, is_symlink: false, .. }})",
              lossy_utf8(path), S_ISDIR(info.st_mode))));
  }
  return {};
}

// Any entry at all, hidden ones included, counts as content.
Result<void> check_custom_textures(const std::string& path) {
  // A plain file of this name fails here with ENOTDIR, and that error ends the pre-flight too.
  DirHandle dir(opendir(path.c_str()));
  if (!dir) return std::unexpected(Error::from_errno(errno));
  STAVEMOOR_ASSIGN_OR_RETURN(const std::optional<std::string> entry, next_entry(dir.get()));
  if (entry)
    return std::unexpected(
        Error(fmt::format("--dat-dir contains non-empty `custom_textures/`{}", kRefusal))
            .with_kind(ErrorKind::kArchiveModded));
  return {};
}

// Entries are examined in the order the system lists them; the first finding wins.
Result<void> scan_for_modding_traces(const std::string& dat_dir) {
  DirHandle dir(opendir(dat_dir.c_str()));
  if (!dir)
    return std::unexpected(
        Error::from_errno(errno).context(fmt::format("read --dat-dir `{}`", lossy_utf8(dat_dir))));
  for (;;) {
    STAVEMOOR_ASSIGN_OR_RETURN(const std::optional<std::string> raw_name, next_entry(dir.get()));
    if (!raw_name) return {};
    // The readable copy serves matching and messages; the path below is joined from the raw bytes,
    // so it names the real entry.
    const std::string name = lossy_utf8(*raw_name);
    if (name == "custom_textures") {
      STAVEMOOR_RETURN_IF_ERROR(check_custom_textures(join_path(dat_dir, *raw_name)));
    } else if (name.starts_with("iter-")) {
      // Only the name counts, not whether it is a file or a directory, and case matters: `iter-3`
      // is refused, `Iter-3` is not.
      return std::unexpected(
          Error(fmt::format("--dat-dir contains modder-iteration marker `{}`{}", name, kRefusal))
              .with_kind(ErrorKind::kArchiveModded));
    } else if (name.ends_with(".wbproj")) {
      return std::unexpected(
          Error(fmt::format("--dat-dir contains WorldBuilder project file `{}`{}", name, kRefusal))
              .with_kind(ErrorKind::kArchiveModded));
    }
  }
}

Result<dat::DatDatabase> open_archive(const std::string& path, PhaseTracker& phases) {
  // Lasts for this one open, so the listener hears kDirectoryLoads and then the outer phase again
  // for each archive.
  const PhaseScope phase(phases, BakePhase::kDirectoryLoads);
  auto archive = dat::DatDatabase::open(path);
  if (!archive)
    return std::unexpected(
        archive.error().to_error().context(fmt::format("open {}", lossy_utf8(path))));
  return std::move(*archive);
}

}  // namespace

// Looks at every id, so the result does not depend on the directory's order. Given 0x06FF0002,
// 0x01FF0010 and 0x79FF0000, the last is out of range (0x79 is above 0x78) and 0x01FF0010 is
// returned.
std::optional<std::uint32_t> smallest_modder_id(const dat::Directory& directory) {
  std::optional<std::uint32_t> smallest;
  for (const auto& [id, entry] : directory)
    if (is_modder_allocated(id) && (!smallest || id < *smallest)) smallest = id;
  return smallest;
}

Result<DatDirCheck> run_preflight(const std::string& dat_dir, PhaseListener* listener,
                                  const std::atomic<bool>* stop) {
  STAVEMOOR_RETURN_IF_ERROR(check_is_directory(dat_dir));
  STAVEMOOR_RETURN_IF_ERROR(check_archive_files(dat_dir));
  STAVEMOOR_RETURN_IF_ERROR(scan_for_modding_traces(dat_dir));

  PhaseTracker phases{listener};
  std::array<std::string, 3> paths;
  for (std::size_t i = 0; i < kArchives.size(); ++i)
    paths[i] = join_path(dat_dir, kArchives[i].file_name);

  // The fixed indexes rely on kArchives listing portal, cell and local in that order.
  STAVEMOOR_ASSIGN_OR_RETURN(dat::DatDatabase portal, open_archive(paths[0], phases));
  STAVEMOOR_ASSIGN_OR_RETURN(dat::DatDatabase cell, open_archive(paths[1], phases));
  STAVEMOOR_ASSIGN_OR_RETURN(dat::DatDatabase local, open_archive(paths[2], phases));

  // These point at the locals above, so they may be used only until those are moved into the
  // result.
  const std::array<const dat::DatDatabase*, 3> archives{&portal, &cell, &local};
  // All three directories are searched before any hashing starts, so a modded archive is refused
  // without first reading whole files.
  for (std::size_t i = 0; i < archives.size(); ++i) {
    if (const auto id = smallest_modder_id(archives[i]->directory()))
      return std::unexpected(
          Error(ErrorKind::kArchiveModded,
                fmt::format("--dat-dir contains modder-allocated record 0x{:08X} in {}{}", *id,
                            kArchives[i].short_name, kRefusal))
              .with_user_words(
                  fmt::format("--dat-dir contains modder-allocated record 0x{:08X} in {}{}", *id,
                              kArchives[i].file_name, kRefusal)));
  }

  std::array<std::string, 3> hashes;
  // One scope covers all three digests and closes when the function returns, on failure as well.
  const PhaseScope phase(phases, BakePhase::kPreflightHashing);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    auto hash = sha256_archive(*archives[i], stop);
    if (!hash)
      return std::unexpected(
          std::move(hash).error().context(fmt::format("hash {}", lossy_utf8(paths[i]))));
    hashes[i] = std::move(*hash);
  }
  // The members are filled by position, and the three hashes share a type, so swapping two of them
  // would still compile.
  return DatDirCheck{std::move(portal),    std::move(cell),      std::move(local),
                     std::move(hashes[0]), std::move(hashes[1]), std::move(hashes[2])};
}

}  // namespace stavemoor::bake_dir
