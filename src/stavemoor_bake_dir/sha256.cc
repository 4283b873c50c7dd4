#include "stavemoor/bake_dir/sha256.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>

#include "stavemoor/common/regular_file.h"
#include "stavemoor/common/text.h"
#include "stavemoor/common/unique_fd.h"

namespace stavemoor::bake_dir {

namespace {

// OpenSSL's SHA-256 looked up once: a digest started with EVP_sha256() looks
// its implementation up again, under a lock, each time, which costs more than
// hashing a small placement file. Never freed: it lives as long as the process.
const EVP_MD* sha256_md() {
  static const EVP_MD* const fetched = [] {
    const EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md != nullptr ? md : EVP_sha256();
  }();
  return fetched;
}

constexpr std::size_t kDigestBytes = 32;

std::string hex_digest(const unsigned char* digest) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string hex(2 * kDigestBytes, '\0');
  for (std::size_t i = 0; i < kDigestBytes; ++i) {
    hex[2 * i] = kHexDigits[digest[i] >> 4];
    hex[2 * i + 1] = kHexDigits[digest[i] & 0xF];
  }
  return hex;
}

}  // namespace

struct Sha256::Context {
  struct Free {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> evp;
};

Sha256::Sha256(std::unique_ptr<Context> context) : context_(std::move(context)) {}
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

Result<Sha256> Sha256::start() {
  auto context = std::make_unique<Context>();
  context->evp.reset(EVP_MD_CTX_new());
  if (!context->evp || EVP_DigestInit_ex(context->evp.get(), sha256_md(), nullptr) != 1)
    return std::unexpected(Error("SHA-256 digest could not be started"));
  return Sha256(std::move(context));
}

Result<void> Sha256::update(std::string_view bytes) {
  if (EVP_DigestUpdate(context_->evp.get(), bytes.data(), bytes.size()) != 1)
    return std::unexpected(Error("SHA-256 digest update failed"));
  return {};
}

Result<std::string> Sha256::finish() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_->evp.get(), digest.data(), &length) != 1 ||
      length != kDigestBytes)
    return std::unexpected(Error("SHA-256 digest could not be finished"));
  return hex_digest(digest.data());
}

Result<std::string> sha256_of(std::string_view bytes) {
  // In one call: no context of ours to make and free for every file.
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, sha256_md(), nullptr) != 1 ||
      length != kDigestBytes)
    return std::unexpected(Error("SHA-256 digest failed"));
  return hex_digest(digest.data());
}

namespace {

// Reads `fd` from its current position to the end, or `limit` bytes if it
// comes first; the bare system error when a read fails, kHashStopped once
// `stop` is set (looked at between chunks).
Result<std::string> sha256_fd(int fd, std::uint64_t limit = UINT64_MAX,
                              const std::atomic<bool>* stop = nullptr) {
  STAVEMOOR_ASSIGN_OR_RETURN(Sha256 hash, Sha256::start());
  // On the stack and not zero-filled: every placement file is hashed, and a
  // heap chunk of this size cost more to fill and free than most files to hash.
  char chunk[kHashChunkSize];
  for (std::uint64_t left = limit; left > 0;) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed))
      return std::unexpected(Error(std::string(kHashStopped)));
    const ssize_t n =
        ::read(fd, chunk, static_cast<std::size_t>(std::min<std::uint64_t>(kHashChunkSize, left)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::from_errno(errno));
    }
    if (n == 0) break;
    left -= static_cast<std::uint64_t>(n);
    STAVEMOOR_RETURN_IF_ERROR(hash.update(std::string_view(chunk, static_cast<std::size_t>(n))));
  }
  return hash.finish();
}

}  // namespace

Result<std::string> sha256_from_start(int fd) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return std::unexpected(Error::from_errno(errno));
  return sha256_fd(fd);
}

Result<std::string> sha256_archive(const dat::DatDatabase& archive, const std::atomic<bool>* stop) {
  STAVEMOOR_ASSIGN_OR_RETURN(Sha256 hash, Sha256::start());
  char chunk[kHashChunkSize];
  for (std::uint64_t position = 0;;) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed))
      return std::unexpected(Error(std::string(kHashStopped)));
    auto n = archive.read_raw(position, {reinterpret_cast<unsigned char*>(chunk), kHashChunkSize});
    if (!n) return std::unexpected(n.error().to_error());
    if (*n == 0) break;
    STAVEMOOR_RETURN_IF_ERROR(hash.update(std::string_view(chunk, *n)));
    position += *n;
  }
  return hash.finish();
}

Result<std::string> sha256_file(const std::string& path) {
  auto file = open_regular_file(AT_FDCWD, path, FollowLinks::kYes);
  if (!file)
    return std::unexpected(Error(std::move(file).error().what)
                               .context(fmt::format("open for hash {}", lossy_utf8(path))));
  return sha256_open_file(*file);
}

Result<std::string> sha256_open_file(const RegularFile& file, const std::atomic<bool>* stop) {
  if (::lseek(file.fd.get(), 0, SEEK_SET) != 0) return std::unexpected(Error::from_errno(errno));
  return sha256_fd(file.fd.get(), file.size, stop);
}

}  // namespace stavemoor::bake_dir
