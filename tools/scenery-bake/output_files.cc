#include "scenery-bake/output_files.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "scenery-bake/cli.h"
#include "scenery-bake/phase_timing.h"
#include "scenery-bake/text.h"
#include "stavemoor/scenery_bake/bake_landblock.h"

namespace stavemoor::tools {
namespace {

constexpr std::string_view kPlacementSuffix = ".scenery.jsonl";
constexpr std::string_view kSidecarSuffix = ".sha256";

Error system_error() { return Error::from_errno(errno); }

// An owned file descriptor; close() reports its error, the destructor ignores it
// (only reached on paths that are already failing).
class File {
 public:
  explicit File(int fd) : fd_(fd) {}
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

  [[nodiscard]] Result<void> close() {
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return std::unexpected(system_error());
    return {};
  }

  [[nodiscard]] Result<void> write_all(std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(system_error());
      }
      if (n == 0) return std::unexpected(Error("failed to write whole buffer"));
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

 private:
  int fd_;
};

// Creates or truncates `path` for writing.
Result<std::unique_ptr<File>> create_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(system_error());
  return std::make_unique<File>(fd);
}

struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

namespace {

// "00" to "99": two digits per division.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// "000" to "999" four bytes apart, and four spare bytes so that four can be
// read from any entry.
constexpr std::array<char, 4 * 1001> kThreeDigits = [] {
  std::array<char, 4 * 1001> digits{};
  for (int i = 0; i < 1000; ++i) {
    digits[4 * i] = static_cast<char>('0' + i / 100);
    digits[4 * i + 1] = static_cast<char>('0' + i / 10 % 10);
    digits[4 * i + 2] = static_cast<char>('0' + i % 10);
  }
  return digits;
}();

// Writes v (below 100) as two digits at `at`.
void put_pair(char* at, std::uint64_t v) { std::memcpy(at, &kDigitPairs[2 * v], 2); }

constexpr std::array<std::uint64_t, 20> kPowersOfTen = [] {
  std::array<std::uint64_t, 20> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
  return powers;
}();

// The number of decimal digits of v, without a loop: 1233 / 4096 is just
// above log10(2), so the guess is the digit count less one, or one too many.
// (v | 1 makes 0 one digit and compares like v with the even powers above 1.)
int decimal_length(std::uint64_t v) {
  const std::uint64_t w = v | 1;
  const int guess = (std::bit_width(w) * 1233) >> 12;
  return guess + 1 - static_cast<int>(w < kPowersOfTen[static_cast<std::size_t>(guess)]);
}

// Writes v in decimal at `at`, last digits first; returns the end.
char* put_decimal(char* at, std::uint64_t v) {
  char* const end = at + decimal_length(v);
  char* first = end;
  for (; v >= 100; v /= 100) put_pair(first -= 2, v % 100);
  if (v >= 10) {
    put_pair(first - 2, v);
  } else {
    first[-1] = static_cast<char>('0' + v);
  }
  return end;
}

// A literal's characters without its terminator; the fixed size lets the
// copy compile to a few moves.
template <std::size_t N>
char* put_text(char* at, const char (&text)[N]) {
  std::memcpy(at, text, N - 1);
  return at + (N - 1);
}

// The longest text put_fixed6 writes: a sign, 39 digits, the point and six decimals.
constexpr std::size_t kMaxFixed6 = 1 + 39 + 1 + 6;

// Six decimals of a float by integer arithmetic: the float is m * 2^e exactly,
// so m * 10^6 * 2^e rounded half to even is the exact answer. Floats too large
// for 64 bits there (|v| >= 2^44) go through fmt. Writes at `at`, returns the end.
char* put_fixed6(char* at, float value) {
  if (!std::isfinite(value)) return put_text(at, "null");
  const auto bits = std::bit_cast<std::uint32_t>(value);
  if ((bits & 0x7FFFFFFF) == 0) return put_text(at, "0.000000");  // qx and qy always
  const std::uint32_t exponent_bits = (bits >> 23) & 0xFF;
  const std::uint64_t mantissa =
      exponent_bits == 0 ? bits & 0x7FFFFF : (bits & 0x7FFFFF) | 0x800000;
  const int exponent = exponent_bits == 0 ? -149 : static_cast<int>(exponent_bits) - 150;
  if (exponent > 19) {  // m * 10^6 < 2^44: shifted further it would pass 2^64
    return fmt::format_to_n(at, kMaxFixed6, "{:.6f}", static_cast<double>(value)).out;
  }
  constexpr std::uint64_t kMillion = 1000000;
  std::uint64_t millionths;
  if (exponent >= 0) {
    millionths = (mantissa * kMillion) << exponent;
  } else {
    const std::uint64_t scaled = mantissa * kMillion;  // < 2^44
    const int shift = -exponent;
    if (shift >= 64) {
      millionths = 0;  // below half a millionth
    } else {
      millionths = scaled >> shift;
      const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
      const std::uint64_t half = std::uint64_t{1} << (shift - 1);
      // Half to even, as arithmetic: the outcome is as good as random per value.
      millionths += static_cast<std::uint64_t>((rest > half) | ((rest == half) & (millionths & 1)));
    }
  }
  // Only an exact zero loses its sign: -1e-7 prints as -0.000000.
  *at = '-';
  at += (bits >> 31) & static_cast<std::uint32_t>(mantissa != 0);
  const std::uint64_t whole = millionths / kMillion;
  if (whole < 1000) {
    // Up to three digits, copied as four bytes: the extra ones lie where
    // the point and the decimals go next.
    const auto digits = static_cast<std::size_t>(1 + (whole >= 10) + (whole >= 100));
    std::memcpy(at, &kThreeDigits[4 * whole + 3 - digits], 4);
    at += digits;
  } else {
    at = put_decimal(at, whole);
  }
  *at++ = '.';
  const auto fraction = static_cast<std::uint32_t>(millionths % kMillion);
  std::memcpy(at, &kThreeDigits[4 * (fraction / 1000)], 3);
  std::memcpy(at + 3, &kThreeDigits[4 * (fraction % 1000)], 3);
  return at + 6;
}

}  // namespace

std::string format_fixed6(float value) {
  char text[kMaxFixed6];
  return std::string(text, put_fixed6(text, value));
}

namespace {

// Keys 152 bytes, eight floats of at most kMaxFixed6, three u32 of at most 10 digits.
constexpr std::size_t kMaxPlacementLine = 152 + 8 * kMaxFixed6 + 3 * 10;

// Built by hand rather than through fmt: a whole-world bake writes millions of
// these lines, and this is the bulk of its formatting time. Writes the line at
// `text` (room for kMaxPlacementLine) and returns its end.
char* put_placement_line(char* text, const scenery_bake::Placement& p) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  char* at = put_text(text, "{\"obj_id\":\"0x");
  for (int shift = 28; shift >= 0; shift -= 4) *at++ = kHex[(p.obj_id >> shift) & 0xF];
  at = put_fixed6(put_text(at, "\",\"x\":"), p.x);
  at = put_fixed6(put_text(at, ",\"y\":"), p.y);
  at = put_fixed6(put_text(at, ",\"z\":"), p.z);
  at = put_fixed6(put_text(at, ",\"qw\":"), p.qw);
  at = put_fixed6(put_text(at, ",\"qx\":"), p.qx);
  at = put_fixed6(put_text(at, ",\"qy\":"), p.qy);
  at = put_fixed6(put_text(at, ",\"qz\":"), p.qz);
  at = put_fixed6(put_text(at, ",\"scale\":"), p.scale);
  at = put_decimal(put_text(at, ",\"source_cell_x\":"), p.source_cell_x);
  at = put_decimal(put_text(at, ",\"source_cell_y\":"), p.source_cell_y);
  at = put_decimal(put_text(at, ",\"source_obj_idx\":"), p.source_obj_idx);
  return put_text(at, "}\n");
}

// The 8192-byte write buffer of a placement file. Lines are formatted in full
// straight into it and every write but the last is exactly 8192 bytes, so
// writes fall on page boundaries: a write ending inside a new page of a file
// makes the kernel zero the rest of that page first, which whole-line writes
// did for nearly every write of a bake.
class PlacementWriter {
 public:
  explicit PlacementWriter(File& file) : file_(file) {}

  [[nodiscard]] Result<void> write_line(const scenery_bake::Placement& placement) {
    size_ = static_cast<std::size_t>(put_placement_line(buffer_ + size_, placement) - buffer_);
    if (size_ < kPlacementWriteBuffer) return {};
    STAVEMOOR_RETURN_IF_ERROR(file_.write_all(std::string_view(buffer_, kPlacementWriteBuffer)));
    size_ -= kPlacementWriteBuffer;
    std::memmove(buffer_, buffer_ + kPlacementWriteBuffer, size_);
    return {};
  }

  [[nodiscard]] Result<void> flush() {
    STAVEMOOR_RETURN_IF_ERROR(file_.write_all(std::string_view(buffer_, size_)));
    size_ = 0;
    return {};
  }

 private:
  File& file_;
  std::size_t size_ = 0;  // below kPlacementWriteBuffer between lines
  char buffer_[kPlacementWriteBuffer + kMaxPlacementLine];
};

}  // namespace

std::string format_placement_line(const scenery_bake::Placement& p) {
  char text[kMaxPlacementLine];
  return std::string(text, put_placement_line(text, p));
}

std::string placement_file_name(std::uint16_t landblock) {
  return fmt::format("0x{:04X}{}", landblock, kPlacementSuffix);
}

std::string join_path(const std::string& directory, std::string_view name) {
  return (std::filesystem::path(directory) / std::filesystem::path(name)).string();
}

Result<std::string> write_placement_file(std::uint16_t landblock,
                                         std::span<const scenery_bake::Placement> placements,
                                         const std::string& out_dir) {
  const std::string path = join_path(out_dir, placement_file_name(landblock));
  auto file = create_file(path);
  if (!file)
    return std::unexpected(
        std::move(file).error().context(fmt::format("create {}", lossy_utf8(path))));

  PlacementWriter writer(**file);
  for (const scenery_bake::Placement& placement : placements)
    STAVEMOOR_RETURN_IF_ERROR(writer.write_line(placement));
  STAVEMOOR_RETURN_IF_ERROR(writer.flush());

  std::optional<PhaseScope> phase(Phase::kSidecarHashing);
  auto digest = sha256_file(path);
  phase.reset();
  if (!digest)
    return std::unexpected(
        std::move(digest).error().context(fmt::format("sha256 {}", lossy_utf8(path))));
  STAVEMOOR_RETURN_IF_ERROR(write_sidecar(path, *digest));
  STAVEMOOR_RETURN_IF_ERROR((*file)->close());
  return path;
}

Result<std::string> sha256_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return std::unexpected(
        system_error().context(fmt::format("open for hash {}", lossy_utf8(path))));
  File file(fd);

  std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
    return std::unexpected(Error("SHA-256 digest could not be started"));

  // On the stack and not zero-filled: every placement file is hashed, and a
  // heap chunk of this size cost more to fill and free than most files to hash.
  unsigned char chunk[kHashChunkSize];
  for (;;) {
    const ssize_t n = ::read(file.fd(), chunk, kHashChunkSize);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_error());
    }
    if (n == 0) break;
    if (EVP_DigestUpdate(context.get(), chunk, static_cast<std::size_t>(n)) != 1)
      return std::unexpected(Error("SHA-256 digest update failed"));
  }

  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1 || length != 32)
    return std::unexpected(Error("SHA-256 digest could not be finished"));

  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string hex(2 * length, '\0');
  for (unsigned int i = 0; i < length; ++i) {
    hex[2 * i] = kHexDigits[digest[i] >> 4];
    hex[2 * i + 1] = kHexDigits[digest[i] & 0xF];
  }
  return hex;
}

Result<void> write_sidecar(const std::string& placement_path, std::string_view digest) {
  const std::string path = placement_path + std::string(kSidecarSuffix);
  auto file = create_file(path);
  if (!file)
    return std::unexpected(
        std::move(file).error().context(fmt::format("create {}", lossy_utf8(path))));
  STAVEMOOR_RETURN_IF_ERROR((*file)->write_all(std::string(digest) + "\n"));
  return (*file)->close();
}

std::string format_manifest(const ManifestFields& f) {
  return fmt::format(
      "client_portal.dat\t{}\n"
      "client_cell_1.dat\t{}\n"
      "client_local_English.dat\t{}\n"
      "bake-tool-version\t{} + {}\n"
      "region-did\t0x{:08X}\n"
      "bake-mode\t{}\n"
      "landblocks\t{} baked, {} skipped\n",
      f.portal_hash, f.cell_hash, f.local_hash, scenery_bake::kLibraryIdentity, kCommandIdentity,
      f.region_id, scenery_bake::to_string(f.mode), f.baked, f.skipped);
}

Result<void> write_manifest(const std::string& out_dir, std::string_view text) {
  const std::string path = join_path(out_dir, kManifestName);
  auto written = [&]() -> Result<void> {
    STAVEMOOR_ASSIGN_OR_RETURN(auto file, create_file(path));
    STAVEMOOR_RETURN_IF_ERROR(file->write_all(text));
    return file->close();
  }();
  if (!written)
    return std::unexpected(
        std::move(written).error().context(fmt::format("write {}", lossy_utf8(path))));
  return {};
}

std::optional<Distribution> distribution_summary(std::span<const std::uint64_t> counts) {
  if (counts.empty()) return std::nullopt;
  std::vector<std::uint64_t> sorted(counts.begin(), counts.end());
  std::sort(sorted.begin(), sorted.end());
  Distribution d;
  d.min = sorted.front();
  d.p50 = sorted[sorted.size() / 2];
  d.max = sorted.back();
  for (const std::uint64_t count : sorted) {
    d.total += count;
    if (count > 0) ++d.nonzero_lbs;
  }
  return d;
}

std::string format_summary(std::uint64_t baked, std::uint64_t skipped,
                           const std::optional<Distribution>& d) {
  if (!d) return fmt::format("scenery-bake done: {} LBs baked, {} skipped\n", baked, skipped);
  return fmt::format(
      "scenery-bake done: {} LBs baked, {} skipped, placements min/p50/max={}/{}/{} total={} "
      "nonzero_lbs={}\n",
      baked, skipped, d->min, d->p50, d->max, d->total, d->nonzero_lbs);
}

}  // namespace stavemoor::tools
