/*
 * Takes a finished or interrupted bake directory for reading and tells which archives it was made
 * from. open_bake comes first and yields the directory with its optional manifest; bake_mode then
 * settles the mode from that pair. The archive_digests overloads bring live archives and a
 * manifest's recorded hashes to one shape, which archive_differences compares field by field.
 */
#include "stavemoor/bake_dir/bake_reading.h"

#include <fmt/format.h>

#include "stavemoor/bake_dir/manifest_file.h"
#include "stavemoor/bake_dir/output_file.h"
#include "stavemoor/bake_dir/sha256.h"
#include "stavemoor/baker/archive_files.h"
#include "stavemoor/common/text.h"
#include "stavemoor/dat/dat_database.h"

namespace stavemoor::bake_dir {

Result<OpenedBake> open_bake(const std::string& path) {
  auto opened = BakeDir::open(path);
  if (!opened) return std::unexpected(std::move(opened).error().or_kind(ErrorKind::kNotABake));
  BakeDir dir = std::move(*opened);
  STAVEMOOR_ASSIGN_OR_RETURN(auto manifest, read_manifest(dir));
  // No manifest is not yet a refusal: placement files without one are a bake that was interrupted,
  // returned with an empty `manifest`. Only a directory with neither is turned away.
  if (!manifest) {
    STAVEMOOR_ASSIGN_OR_RETURN(const auto landblocks, dir.landblocks());
    if (landblocks.empty())
      return std::unexpected(
          Error(ErrorKind::kNotABake,
                fmt::format("`{}` is not a bake directory: it holds no {} and no placement file",
                            lossy_utf8(path), baker::kManifestName)));
  }
  return OpenedBake{std::move(dir), std::move(manifest)};
}

Result<scenery_bake::BakeMode> bake_mode(const OpenedBake& bake,
                                         std::optional<scenery_bake::BakeMode> asked) {
  // With no manifest there is nothing for `asked` to contradict, so it is taken as given.
  if (!bake.manifest) return asked.value_or(scenery_bake::BakeMode::kAceCompat);
  const scenery_bake::BakeMode mode = bake.manifest->mode;
  if (asked && *asked != mode)
    return std::unexpected(
        Error(ErrorKind::kUsage,
              fmt::format("the bake in `{}` is {}, not {}", lossy_utf8(bake.dir.path()),
                          to_string(mode), to_string(*asked))));
  return mode;
}

Result<ArchiveDigests> archive_digests(const baker::Baker& baker, const std::string& dat_dir) {
  ArchiveDigests out;
  STAVEMOOR_ASSIGN_OR_RETURN(out.portal, sha256_archive(baker.portal()));
  STAVEMOOR_ASSIGN_OR_RETURN(out.cell, sha256_archive(baker.cell()));
  // A Baker is built from the portal and cell archives only, so the local one is opened here by
  // its path.
  const std::string path = join_path(dat_dir, baker::kLocalArchive.file_name);
  auto file = dat::open_archive_file(path);
  if (!file)
    return std::unexpected(
        file.error().to_error().context(fmt::format("sha256 {}", lossy_utf8(path))));
  auto digest = sha256_open_file(*file);
  if (!digest)
    return std::unexpected(
        std::move(digest).error().context(fmt::format("sha256 {}", lossy_utf8(path))));
  out.local = std::move(*digest);
  return out;
}

ArchiveDigests archive_digests(const baker::ManifestFields& manifest) {
  // Filled by position: all three are strings, so a swapped order would still compile.
  return {manifest.portal_hash, manifest.cell_hash, manifest.local_hash};
}

std::vector<std::string> archive_differences(const ArchiveDigests& a, std::string_view a_name,
                                             const ArchiveDigests& b, std::string_view b_name) {
  // Entry i here must be the digest of kArchiveFiles[i], since the loop pairs the two by index; a
  // new archive needs its field added in the same place.
  const std::string ArchiveDigests::*fields[] = {&ArchiveDigests::portal, &ArchiveDigests::cell,
                                                 &ArchiveDigests::local};
  std::vector<std::string> out;
  for (std::size_t i = 0; i < baker::kArchiveFiles.size(); ++i)
    if (a.*fields[i] != b.*fields[i])
      out.push_back(fmt::format("{}: {} {}, {} {}", baker::kArchiveFiles[i].file_name, a_name,
                                a.*fields[i], b_name, b.*fields[i]));
  return out;
}

}  // namespace stavemoor::bake_dir
