/*
 * Computes SHA-256 by streaming a descriptor through OpenSSL's EVP interface and writing the
 * result as hex. sha256_file opens the path and leaves the reading to sha256_fd, which neither
 * rewinds nor closes the descriptor it is given; its caller keeps ownership.
 */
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

// Lets unique_ptr free the context on every early return.
struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

Result<std::string> sha256_fd(int fd) {
  std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
    return std::unexpected(Error("SHA-256 digest could not be started"));

  // On the stack and not zero-filled: every placement file is hashed, and a
  // heap chunk of this size cost more to fill and free than most files to hash.
  unsigned char chunk[kHashChunkSize];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, kHashChunkSize);
    if (n < 0) {
      // A read interrupted by a signal before it moved any data is simply repeated.
      if (errno == EINTR) continue;
      return std::unexpected(Error::from_errno(errno));
    }
    if (n == 0) break;
    if (EVP_DigestUpdate(context.get(), chunk, static_cast<std::size_t>(n)) != 1)
      return std::unexpected(Error("SHA-256 digest update failed"));
  }

  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // The buffer has room for the largest digest EVP supports, so the length is checked to be the 32
  // bytes that give 64 digits.
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1 || length != 32)
    return std::unexpected(Error("SHA-256 digest could not be finished"));

  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string hex(2 * length, '\0');
  for (unsigned int i = 0; i < length; ++i) {
    // The high half comes first: byte 0xA7 gives index 10, 'a', then index 7, '7'.
    hex[2 * i] = kHexDigits[digest[i] >> 4];
    hex[2 * i + 1] = kHexDigits[digest[i] & 0xF];
  }
  return hex;
}

Result<std::string> sha256_file(const std::string& path) {
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file)
    return std::unexpected(
        Error::from_errno(errno).context(fmt::format("open for hash {}", lossy_utf8(path))));
  return sha256_fd(file.get());
}

}  // namespace stavemoor::tools
