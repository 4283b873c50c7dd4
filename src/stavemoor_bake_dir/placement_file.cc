#include "stavemoor/bake_dir/placement_file.h"

#include <fmt/format.h>

#include <cstring>

#include "stavemoor/bake_dir/output_file.h"
#include "stavemoor/bake_dir/sha256.h"
#include "stavemoor/baker/bake_files.h"
#include "stavemoor/baker/placement_line.h"
#include "stavemoor/common/text.h"

namespace stavemoor::bake_dir {
namespace {

using baker::kMaxPlacementLine;

// The 8192-byte write buffer of a placement file. Lines are formatted in full
// straight into it and every write but the last is exactly 8192 bytes, so
// writes fall on page boundaries: a write ending inside a new page of a file
// makes the kernel zero the rest of that page first, which whole-line writes
// did for nearly every write of a bake.
class PlacementWriter {
 public:
  explicit PlacementWriter(const UniqueFd& file) : file_(file) {}

  [[nodiscard]] Result<void> write_line(const scenery_bake::Placement& placement) {
    size_ =
        static_cast<std::size_t>(baker::put_placement_line(buffer_ + size_, placement) - buffer_);
    if (size_ < kPlacementWriteBuffer) return {};
    STAVEMOOR_RETURN_IF_ERROR(write_all(file_, std::string_view(buffer_, kPlacementWriteBuffer)));
    size_ -= kPlacementWriteBuffer;
    std::memmove(buffer_, buffer_ + kPlacementWriteBuffer, size_);
    return {};
  }

  [[nodiscard]] Result<void> flush() {
    STAVEMOOR_RETURN_IF_ERROR(write_all(file_, std::string_view(buffer_, size_)));
    size_ = 0;
    return {};
  }

 private:
  const UniqueFd& file_;
  std::size_t size_ = 0;  // below kPlacementWriteBuffer between lines
  char buffer_[kPlacementWriteBuffer + kMaxPlacementLine];
};

// Today's text for any failure to make a file at its name.
std::unexpected<Error> create_failed(Error error, const std::string& path) {
  return std::unexpected(std::move(error).context(fmt::format("create {}", lossy_utf8(path))));
}

// "<placement path>.sha256" holding the digest and a line feed.
Result<void> write_sidecar(const std::string& placement_path, std::string_view digest) {
  const std::string path = placement_path + std::string(baker::kSidecarSuffix);
  auto file = ReplacingFile::create(path);
  if (!file) return create_failed(std::move(file).error(), path);
  STAVEMOOR_RETURN_IF_ERROR(write_all(file->fd(), baker::format_sidecar(digest)));
  if (auto committed = file->commit(); !committed)
    return create_failed(std::move(committed).error(), path);
  return {};
}

Result<std::string> write_placement_and_sidecar(std::uint16_t landblock,
                                                std::span<const scenery_bake::Placement> placements,
                                                const std::string& out_dir, DigestTimer* timer) {
  const std::string path = join_path(out_dir, baker::placement_file_name(landblock));
  auto file = ReplacingFile::create(path);
  if (!file) return create_failed(std::move(file).error(), path);

  PlacementWriter writer(file->fd());
  for (const scenery_bake::Placement& placement : placements)
    STAVEMOOR_RETURN_IF_ERROR(writer.write_line(placement));
  STAVEMOOR_RETURN_IF_ERROR(writer.flush());

  // Read back through the descriptor written, so the digest is of these
  // bytes whatever happens to the name meanwhile.
  if (timer) timer->start();
  auto digest = sha256_from_start(file->fd().get());
  if (timer) timer->stop();
  if (!digest)
    return std::unexpected(
        std::move(digest).error().context(fmt::format("sha256 {}", lossy_utf8(path))));
  if (auto committed = file->commit(); !committed)
    return create_failed(std::move(committed).error(), path);
  STAVEMOOR_RETURN_IF_ERROR(write_sidecar(path, *digest));
  return path;
}

}  // namespace

Result<std::string> write_placement_file(std::uint16_t landblock,
                                         std::span<const scenery_bake::Placement> placements,
                                         const std::string& out_dir, DigestTimer* timer) {
  auto written = write_placement_and_sidecar(landblock, placements, out_dir, timer);
  if (!written)
    return std::unexpected(std::move(written).error().or_kind(ErrorKind::kOutputNotWritable));
  return written;
}

}  // namespace stavemoor::bake_dir
