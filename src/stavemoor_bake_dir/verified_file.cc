/*
 * Hands back one landblock's placement file only once its sidecar and its own syntax both bear it
 * out. The text is read whole, the sidecar's digest is compared with that of the text in memory,
 * and only then are the lines parsed, so the bytes hashed are the bytes parsed. A landblock
 * without a placement file gives an empty optional rather than an error. What is wrong with the
 * files themselves comes back as kBakeFileMismatch, with the path as context.
 */
#include "stavemoor/bake_dir/verified_file.h"

#include <fmt/format.h>

#include "stavemoor/bake_dir/bake_dir.h"
#include "stavemoor/bake_dir/output_file.h"
#include "stavemoor/bake_dir/sha256.h"
#include "stavemoor/baker/bake_files.h"
#include "stavemoor/common/text.h"

namespace stavemoor::bake_dir {

Result<std::optional<VerifiedBakeFile>> read_verified_bake_file(const std::string& dir,
                                                                std::uint16_t landblock) {
  STAVEMOOR_ASSIGN_OR_RETURN(const BakeDir bake, BakeDir::open(dir));
  return read_verified_bake_file(bake, landblock);
}

Result<std::optional<VerifiedBakeFile>> read_verified_bake_file(const BakeDir& bake,
                                                                std::uint16_t landblock) {
  // Through the directory's one reader: no link followed, no FIFO or device
  // opened, the size held to its cap before a byte is read.
  const std::string name = baker::placement_file_name(landblock);
  // Every reader names the file the same way, by its path.
  const std::string where = fmt::format("read {}", lossy_utf8(join_path(bake.path(), name)));
  const auto fail = [&where](std::string what) {
    return std::unexpected(Error(ErrorKind::kBakeFileMismatch, std::move(what)).context(where));
  };
  auto text = bake.read_file(name, kMaxPlacementFileBytes);
  if (!text) {
    // Decided before the sidecar is looked at, so a sidecar left on its own also gives nullopt
    // here.
    if (text.error().missing) return std::nullopt;
    return fail(std::move(text).error().what);
  }
  VerifiedBakeFile out;
  out.text = std::move(*text);

  const std::string sidecar_name = name + std::string(baker::kSidecarSuffix);
  auto sidecar = bake.read_file(sidecar_name, baker::kSidecarBytes);
  if (!sidecar)
    return fail(sidecar.error().missing ? fmt::format("no sidecar: {} is missing", sidecar_name)
                                        : fmt::format("{} {}", sidecar_name, sidecar.error().what));
  auto recorded = baker::parse_sidecar(*sidecar);
  if (!recorded) return fail(fmt::format("{}: {}", sidecar_name, recorded.error().message()));
  // A digest that could not be computed says nothing about the file, so that error is passed on
  // without the mismatch kind.
  STAVEMOOR_ASSIGN_OR_RETURN(const auto digest, sha256_of(out.text));
  if (digest != *recorded)
    return fail(fmt::format("its SHA-256 is not the one {} records", sidecar_name));

  auto placements = parse_placement_file(out.text);
  if (!placements)
    return std::unexpected(
        std::move(placements).error().context(where).with_kind(ErrorKind::kBakeFileMismatch));
  out.placements = std::move(*placements);
  return std::optional(std::move(out));
}

}  // namespace stavemoor::bake_dir
