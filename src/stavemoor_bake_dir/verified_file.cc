#include "stavemoor/bake_dir/verified_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "stavemoor/bake_dir/sha256.h"
#include "stavemoor/baker/bake_files.h"
#include "stavemoor/baker/placement_line.h"
#include "stavemoor/common/text.h"
#include "stavemoor/common/unique_fd.h"
#include "stavemoor_bake_dir/verify_landblock.h"

namespace stavemoor::bake_dir {
namespace {

// 64 hex digits and a line feed.
constexpr std::size_t kSidecarBytes = 65;

}  // namespace

Result<std::optional<VerifiedBakeFile>> read_verified_bake_file(const std::string& dir,
                                                                std::uint16_t landblock) {
  const std::string name = baker::placement_file_name(landblock);
  const auto fail = [&name](std::string what) {
    return std::unexpected(Error(std::move(what)).context(fmt::format("read {}", name)));
  };
  const UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.get() < 0)
    return std::unexpected(Error(Error::errno_text(errno)).context(fmt::format("open bake directory `{}`", lossy_utf8(dir))));
  struct stat st {};
  if (::fstatat(dir_fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return fail(Error::errno_text(errno));
  }
  auto file = open_regular_file(dir_fd.get(), name);
  if (!file) return fail(std::move(file).error());
  if (::fstat(file->get(), &st) != 0) return fail(Error::errno_text(errno));
  if (static_cast<std::uint64_t>(st.st_size) > kMaxVerifiedPlacementFile)
    return fail(fmt::format("longer than the {} MiB a placement file may hold", kMaxVerifiedPlacementFile >> 20));
  VerifiedBakeFile out;
  out.text.resize(static_cast<std::size_t>(st.st_size));
  std::size_t size = 0;
  while (size < out.text.size()) {
    const ssize_t n = ::read(file->get(), out.text.data() + size, out.text.size() - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(Error::errno_text(errno));
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  out.text.resize(size);

  const std::string sidecar_name = name + std::string(baker::kSidecarSuffix);
  auto sidecar = read_small_file(dir_fd.get(), sidecar_name, kSidecarBytes);
  if (!sidecar) return fail(fmt::format("{} {}", sidecar_name, sidecar.error()));
  auto recorded = baker::parse_sidecar(*sidecar);
  if (!recorded) return fail(fmt::format("{}: {}", sidecar_name, recorded.error().message()));
  auto hash = Sha256::start();
  if (!hash) return std::unexpected(std::move(hash).error());
  if (auto fed = hash->update(out.text); !fed) return std::unexpected(std::move(fed).error());
  auto digest = hash->finish();
  if (!digest) return std::unexpected(std::move(digest).error());
  if (*digest != *recorded) return fail(fmt::format("its SHA-256 is not the one {} records", sidecar_name));

  auto placements = baker::parse_placement_lines(out.text);
  if (!placements) return std::unexpected(std::move(placements).error().context(fmt::format("read {}", name)));
  out.placements = std::move(*placements);
  return std::optional(std::move(out));
}

}  // namespace stavemoor::bake_dir
