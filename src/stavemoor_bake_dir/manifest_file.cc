/*
 * Moves a manifest between ManifestFields and its file in a bake directory. Writing formats the
 * fields and goes through ReplacingFile; reading goes through an open BakeDir, capped at
 * kMaxManifestBytes, and then the parser. Both read_manifest overloads end in
 * read_manifest_fields, whose `missing` flag decides between an empty result and an error.
 */
#include "stavemoor/bake_dir/manifest_file.h"

#include <fmt/format.h>

#include "stavemoor/bake_dir/bake_dir.h"
#include "stavemoor/bake_dir/output_file.h"
#include "stavemoor/common/text.h"

namespace stavemoor::bake_dir {

Result<void> write_manifest(const std::string& out_dir, const baker::ManifestFields& fields) {
  const std::string path = join_path(out_dir, baker::kManifestName);
  // The lambda gathers the failures of create, write and commit, so one place below adds the path
  // to them. An early return also destroys `file`, which removes the temporary name.
  auto written = [&]() -> Result<void> {
    STAVEMOOR_ASSIGN_OR_RETURN(ReplacingFile file, ReplacingFile::create(path));
    STAVEMOOR_RETURN_IF_ERROR(write_all(file.fd(), baker::format_manifest(fields)));
    return file.commit();
  }();
  if (!written)
    return std::unexpected(std::move(written)
                               .error()
                               .context(fmt::format("write {}", lossy_utf8(path)))
                               .or_kind(ErrorKind::kOutputNotWritable));
  return {};
}

std::expected<baker::ManifestFields, BakeFileError> read_manifest_fields(const BakeDir& dir) {
  auto text = dir.read_file(std::string(baker::kManifestName), kMaxManifestBytes);
  if (!text) return std::unexpected(std::move(text).error());
  auto fields = baker::parse_manifest(*text);
  // False means the file is there but malformed, so read_manifest reports an error instead of an
  // absent manifest.
  if (!fields) return std::unexpected(BakeFileError{false, fields.error().message()});
  return std::move(*fields);
}

Result<std::optional<baker::ManifestFields>> read_manifest(const BakeDir& dir) {
  auto fields = read_manifest_fields(dir);
  if (fields) return std::move(*fields);
  if (fields.error().missing) return std::nullopt;
  return std::unexpected(
      Error(ErrorKind::kBakeFileMismatch, std::move(fields).error().what)
          .context(
              fmt::format("read {}", lossy_utf8(join_path(dir.path(), baker::kManifestName)))));
}

Result<std::optional<baker::ManifestFields>> read_manifest(const std::string& dir) {
  STAVEMOOR_ASSIGN_OR_RETURN(const BakeDir bake, BakeDir::open(dir));
  return read_manifest(bake);
}

}  // namespace stavemoor::bake_dir
