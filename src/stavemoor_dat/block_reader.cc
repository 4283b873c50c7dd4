#include "stavemoor_dat/block_reader.h"

#include <fmt/format.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>

#include "stavemoor_dat/archive_format.h"

namespace stavemoor::dat {
namespace {

constexpr std::string_view kFillBuffer = DecodeError::kFillBuffer;

DatError fill_error() { return DatError::io(std::string(kFillBuffer)); }

// Reads exactly the iovecs' total length at `position`, resuming after short
// reads; end of file first is "failed to fill whole buffer".
DatResult<void> read_exact(int fd, std::uint64_t position, std::span<iovec> parts) {
  while (!parts.empty()) {
    const ssize_t n = ::preadv(fd, parts.data(), static_cast<int>(parts.size()),
                               static_cast<off_t>(position));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(DatError::io(Error::errno_text(errno)));
    }
    if (n == 0) return std::unexpected(fill_error());
    position += static_cast<std::uint64_t>(n);
    auto done = static_cast<std::size_t>(n);
    while (!parts.empty() && done >= parts.front().iov_len) {
      done -= parts.front().iov_len;
      parts = parts.subspan(1);
    }
    if (!parts.empty()) {
      parts.front().iov_base = static_cast<std::uint8_t*>(parts.front().iov_base) + done;
      parts.front().iov_len -= done;
    }
  }
  return {};
}

DatResult<void> read_exact(int fd, std::uint64_t position, std::span<std::uint8_t> dest) {
  std::array<iovec, 1> part{iovec{dest.data(), dest.size()}};
  return read_exact(fd, position, part);
}

// Payload position of a block: the offset plus the link, in 32-bit arithmetic
// like every stored offset.
std::uint32_t payload_position(std::uint32_t block) { return block + format::kBlockLinkSize; }

std::uint32_t decode_link(const std::array<std::uint8_t, 4>& b) {
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// Watches the links of one chain so that damage cannot keep it going: Brent's
// cycle check catches a loop within about twice its length without remembering
// every block, and no chain of distinct blocks can outnumber what the file holds.
class ChainGuard {
 public:
  ChainGuard(std::uint32_t first, std::uint64_t max_blocks)
      : first_(first), tortoise_(first), max_blocks_(max_blocks) {}

  // Called with each next block before it is read.
  std::optional<DatError> step(std::uint32_t next) {
    if (next == tortoise_)
      return DatError::corruption(
          fmt::format("block chain at 0x{:08X} loops back to block 0x{:08X}", first_, next));
    if (++blocks_ > max_blocks_)
      return DatError::corruption(
          fmt::format("block chain at 0x{:08X} is longer than the file can hold", first_));
    if (steps_ == power_) {
      tortoise_ = next;
      power_ *= 2;
      steps_ = 0;
    }
    ++steps_;
    return std::nullopt;
  }

 private:
  std::uint32_t first_;
  std::uint32_t tortoise_;
  std::uint64_t max_blocks_;
  std::uint64_t blocks_ = 1;
  std::uint64_t power_ = 1;
  std::uint64_t steps_ = 1;
};

}  // namespace

DatResult<std::size_t> read_up_to(int fd, std::uint64_t position, std::span<std::uint8_t> dest) {
  std::size_t got = 0;
  while (got < dest.size()) {
    const ssize_t n = ::pread(fd, dest.data() + got, dest.size() - got,
                              static_cast<off_t>(position + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(DatError::io(Error::errno_text(errno)));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

DatResult<void> BlockReader::read_block(std::uint32_t block, std::uint32_t& link,
                                        std::span<std::uint8_t> dest) const {
  std::array<std::uint8_t, format::kBlockLinkSize> link_bytes;
  const std::uint32_t payload = payload_position(block);
  if (payload < block) {  // the payload position wrapped: two separate reads
    STAVEMOOR_RETURN_IF_ERROR(read_exact(fd_, block, link_bytes));
    STAVEMOOR_RETURN_IF_ERROR(read_exact(fd_, payload, dest));
  } else {
    std::array<iovec, 2> parts{iovec{link_bytes.data(), link_bytes.size()},
                               iovec{dest.data(), dest.size()}};
    STAVEMOOR_RETURN_IF_ERROR(read_exact(fd_, block, parts));
  }
  link = decode_link(link_bytes);
  return {};
}

DatResult<std::vector<std::uint8_t>> BlockReader::read_file_data(std::uint32_t offset,
                                                                 std::uint32_t size) const {
  if (size == 0) return std::vector<std::uint8_t>{};
  // No chain can carry more bytes than the file has: fail before allocating.
  if (size > file_length_) return std::unexpected(fill_error());
  const std::uint32_t capacity = block_size_ - format::kBlockLinkSize;

  // A longer item whose first block is also its last must find every byte
  // right after that block's link: check before allocating for it.
  std::optional<std::uint32_t> first_link;
  if (size > capacity) {
    std::array<std::uint8_t, format::kBlockLinkSize> link_bytes;
    STAVEMOOR_RETURN_IF_ERROR(read_exact(fd_, offset, link_bytes));
    first_link = decode_link(link_bytes);
    const std::uint64_t payload = payload_position(offset);
    if (*first_link == 0 && (payload > file_length_ || size > file_length_ - payload))
      return std::unexpected(fill_error());
  }

  std::vector<std::uint8_t> out(size);
  const std::span<std::uint8_t> buffer(out);
  ChainGuard guard(offset, file_length_ / block_size_ + 1);
  std::uint32_t block = offset;
  std::size_t gathered = 0;
  while (true) {
    const std::size_t n = std::min<std::size_t>(capacity, size - gathered);
    std::uint32_t link = 0;
    if (first_link) {
      link = *first_link;
      first_link.reset();
      STAVEMOOR_RETURN_IF_ERROR(read_exact(fd_, payload_position(block), buffer.subspan(gathered, n)));
    } else {
      STAVEMOOR_RETURN_IF_ERROR(read_block(block, link, buffer.subspan(gathered, n)));
    }
    gathered += n;
    // An item that fills its last block exactly ends there, whatever the link says.
    if (gathered == size) break;
    if (link == 0) {
      // The last block yields all remaining bytes in one piece, even past its nominal end.
      const std::uint64_t tail = std::uint64_t{payload_position(block)} + n;
      STAVEMOOR_RETURN_IF_ERROR(read_exact(fd_, tail, buffer.subspan(gathered)));
      break;
    }
    if (auto error = guard.step(link)) return std::unexpected(std::move(*error));
    block = link;
  }
  return out;
}

}  // namespace stavemoor::dat
