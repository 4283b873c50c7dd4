#include "scenery-bake/sha256.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>

#include "scenery-bake/text.h"
#include "stavemoor/common/unique_fd.h"

namespace stavemoor::tools {
namespace {

struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Digests the bytes `read_chunk(chunk, size)` hands out until it returns 0.
template <typename ReadChunk>
Result<std::string> digest_chunks(ReadChunk read_chunk) {
  std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
    return std::unexpected(Error("SHA-256 digest could not be started"));

  // On the stack and not zero-filled: every placement file is hashed, and a
  // heap chunk of this size cost more to fill and free than most files to hash.
  unsigned char chunk[kHashChunkSize];
  for (;;) {
    STAVEMOOR_ASSIGN_OR_RETURN(const std::size_t n, read_chunk(chunk, kHashChunkSize));
    if (n == 0) break;
    if (EVP_DigestUpdate(context.get(), chunk, n) != 1)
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

}  // namespace

Result<std::string> sha256_fd(int fd) {
  return digest_chunks([fd](unsigned char* chunk, std::size_t size) -> Result<std::size_t> {
    for (;;) {
      const ssize_t n = ::read(fd, chunk, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return std::unexpected(Error::from_errno(errno));
    }
  });
}

Result<std::string> sha256_archive(const dat::DatDatabase& archive) {
  std::uint64_t position = 0;
  return digest_chunks([&](unsigned char* chunk, std::size_t size) -> Result<std::size_t> {
    auto n = archive.read_raw(position, {chunk, size});
    if (!n) return std::unexpected(n.error().to_error());
    position += *n;
    return *n;
  });
}

Result<std::string> sha256_file(const std::string& path) {
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file)
    return std::unexpected(
        Error::from_errno(errno).context(fmt::format("open for hash {}", lossy_utf8(path))));
  return sha256_fd(file.get());
}

}  // namespace stavemoor::tools
