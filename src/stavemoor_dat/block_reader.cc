#include "block_reader.h"

#include <fmt/format.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <unordered_map>

#include "stavemoor/dat/archive_format.h"

namespace stavemoor::dat {
namespace {

constexpr std::string_view kFillBuffer = DecodeError::kFillBuffer;
// Items above this size have their first link checked before their buffer is allocated.
constexpr std::uint32_t kCheckedAllocation = 1u << 16;
// Blocks read at once when a chain runs through consecutive blocks (two iovecs
// each; IOV_MAX is 1024).
constexpr std::uint64_t kMaxRunBlocks = 512;
// Stored offsets are u32: positions at or past 4 GiB wrap.
constexpr std::uint64_t kOffsetLimit = std::uint64_t{1} << 32;
// Blocks this small carry so little payload that reading them one by one
// would cost a system call per few bytes: their chains go through ReadAhead.
constexpr std::uint32_t kSmallBlockLimit = 128;
// ReadAhead reads the file in aligned windows of this many bytes ...
constexpr std::uint64_t kWindowBytes = 64 * 1024;
// ... and keeps between these many of them per item, more for larger items
// so that a chain scattered over a few times the item's size is read once.
constexpr std::size_t kMinWindows = 4;
constexpr std::size_t kMaxWindows = 256;

DatError fill_error() { return DatError::io(std::string(kFillBuffer)); }

// Reads the iovecs at `position`, resuming after short reads, until they are
// full or the file ends; returns the byte count read.
DatResult<std::size_t> read_vector(int fd, std::uint64_t position, std::span<iovec> parts) {
  std::size_t total = 0;
  while (!parts.empty()) {
    const ssize_t n =
        ::preadv(fd, parts.data(), static_cast<int>(parts.size()), static_cast<off_t>(position));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(DatError::system_io(Error::errno_text(errno)));
    }
    if (n == 0) break;
    position += static_cast<std::uint64_t>(n);
    total += static_cast<std::size_t>(n);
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
  return total;
}

// End of file before the iovecs are full is "failed to fill whole buffer".
DatResult<void> read_exact(int fd, std::uint64_t position, std::span<iovec> parts) {
  std::size_t wanted = 0;
  for (const iovec& part : parts) wanted += part.iov_len;
  STAVEMOOR_ASSIGN_OR_RETURN(const std::size_t got, read_vector(fd, position, parts));
  if (got < wanted) return std::unexpected(fill_error());
  return {};
}

DatResult<void> read_exact(int fd, std::uint64_t position, std::span<std::uint8_t> dest) {
  std::array<iovec, 1> part{iovec{dest.data(), dest.size()}};
  return read_exact(fd, position, part);
}

// Payload position of a block: the offset plus the link, in 32-bit arithmetic
// like every stored offset.
std::uint32_t payload_position(std::uint32_t block) { return block + format::kBlockLinkSize; }

std::uint32_t decode_link(const std::uint8_t* b) {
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

// The blocks of one item's chain taken from aligned windows of the file, each
// read with one call, when the blocks are small: a chain of 5-byte blocks
// laid out backwards or interleaved then costs one call per window instead
// of one per block. Windows overlap by kSmallBlockLimit bytes, so any block
// starting inside one lies wholly inside it.
class ReadAhead {
 public:
  ReadAhead(int fd, std::uint32_t item_size)
      : fd_(fd),
        max_windows_(std::clamp<std::size_t>(std::size_t{item_size} / (kWindowBytes / 8),
                                             kMinWindows, kMaxWindows)) {}

  // Copies the link and the first dest.size() payload bytes of the block at
  // `block` (a block of at most kSmallBlockLimit bytes ending below 4 GiB);
  // end of file first is "failed to fill whole buffer", like a direct read.
  DatResult<void> read_block(std::uint32_t block, std::uint32_t& link,
                             std::span<std::uint8_t> dest) {
    STAVEMOOR_ASSIGN_OR_RETURN(const Window* window, window_at(block / kWindowBytes));
    const std::uint64_t at = block - window->start;
    const std::uint64_t held = window->bytes.size();
    if (at > held || held - at < std::uint64_t{format::kBlockLinkSize} + dest.size())
      return std::unexpected(fill_error());
    link = decode_link(&window->bytes[at]);
    std::copy_n(&window->bytes[at + format::kBlockLinkSize], dest.size(), dest.data());
    return {};
  }

 private:
  struct Window {
    std::uint64_t start = 0;
    std::vector<std::uint8_t> bytes;  // as many as the file had
  };

  DatResult<const Window*> window_at(std::uint64_t index) {
    if (const auto found = slots_.find(index); found != slots_.end())
      return &windows_[found->second];
    std::size_t slot = windows_.size();
    if (slot < max_windows_) {
      windows_.emplace_back();
    } else {  // the oldest window makes room
      slot = next_victim_;
      next_victim_ = (next_victim_ + 1) % max_windows_;
      slots_.erase(windows_[slot].start / kWindowBytes);
    }
    Window& window = windows_[slot];
    window.start = index * kWindowBytes;
    window.bytes.resize(kWindowBytes + kSmallBlockLimit);
    auto got = read_up_to(fd_, window.start, window.bytes);
    if (!got) {
      window.bytes.clear();
      return std::unexpected(std::move(got).error());
    }
    window.bytes.resize(*got);
    slots_[index] = slot;
    return &window;
  }

  int fd_;
  std::size_t max_windows_;
  std::vector<Window> windows_;
  std::unordered_map<std::uint64_t, std::size_t> slots_;  // window index -> slot
  std::size_t next_victim_ = 0;
};

}  // namespace

DatResult<std::size_t> read_up_to(int fd, std::uint64_t position, std::span<std::uint8_t> dest) {
  std::array<iovec, 1> part{iovec{dest.data(), dest.size()}};
  return read_vector(fd, position, part);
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
  link = decode_link(link_bytes.data());
  return {};
}

DatResult<std::vector<std::uint8_t>> BlockReader::read_file_data(std::uint32_t offset,
                                                                 std::uint32_t size) const {
  if (size == 0) return std::vector<std::uint8_t>{};
  // No chain can carry more bytes than the file has: fail before allocating.
  if (size > file_length_) return std::unexpected(fill_error());
  const std::uint32_t capacity = block_size_ - format::kBlockLinkSize;

  // A large item whose first block is also its last must find every byte
  // right after that block's link: check before allocating for it.
  if (size > kCheckedAllocation) {
    std::array<std::uint8_t, format::kBlockLinkSize> link_bytes;
    STAVEMOOR_RETURN_IF_ERROR(read_exact(fd_, offset, link_bytes));
    const std::uint64_t payload = payload_position(offset);
    if (decode_link(link_bytes.data()) == 0 &&
        (payload > file_length_ || size > file_length_ - payload))
      return std::unexpected(fill_error());
  }

  std::vector<std::uint8_t> out(size);
  const std::span<std::uint8_t> buffer(out);
  ChainGuard guard(offset, file_length_ / block_size_ + 1);
  std::uint32_t block = offset;
  std::size_t gathered = 0;

  // Takes in one block whose link has been read and whose n payload bytes are in place.
  enum class Next { kDone, kBlock };
  auto take_block = [&](std::uint32_t link, std::size_t n) -> DatResult<Next> {
    gathered += n;
    // An item that fills its last block exactly ends there, whatever the link says.
    if (gathered == size) return Next::kDone;
    if (link == 0) {
      // The last block yields all remaining bytes in one piece, even past its nominal end.
      const std::uint64_t tail = std::uint64_t{payload_position(block)} + n;
      STAVEMOOR_RETURN_IF_ERROR(read_exact(fd_, tail, buffer.subspan(gathered)));
      return Next::kDone;
    }
    if (auto error = guard.step(link)) return std::unexpected(std::move(*error));
    return Next::kBlock;
  };

  std::optional<ReadAhead> ahead;
  std::array<std::uint8_t, kMaxRunBlocks * format::kBlockLinkSize> links;
  std::array<iovec, 2 * kMaxRunBlocks> parts;
  while (true) {
    if (block_size_ <= kSmallBlockLimit && std::uint64_t{block} + block_size_ <= kOffsetLimit) {
      if (!ahead) ahead.emplace(fd_, size);
      const std::size_t n = std::min<std::size_t>(capacity, size - gathered);
      std::uint32_t link = 0;
      STAVEMOOR_RETURN_IF_ERROR(ahead->read_block(block, link, buffer.subspan(gathered, n)));
      STAVEMOOR_ASSIGN_OR_RETURN(const Next next, take_block(link, n));
      if (next == Next::kDone) return out;
      block = link;
      continue;
    }
    const std::uint64_t blocks_left = (size - gathered + capacity - 1) / capacity;
    const std::uint64_t run = std::min<std::uint64_t>(blocks_left, kMaxRunBlocks);
    if (std::uint64_t{block} + run * block_size_ > kOffsetLimit) {
      // Positions near 4 GiB wrap: one block at a time.
      const std::size_t n = std::min<std::size_t>(capacity, size - gathered);
      std::uint32_t link = 0;
      STAVEMOOR_RETURN_IF_ERROR(read_block(block, link, buffer.subspan(gathered, n)));
      STAVEMOOR_ASSIGN_OR_RETURN(const Next next, take_block(link, n));
      if (next == Next::kDone) return out;
      block = link;
      continue;
    }
    // Chains usually lie in consecutive blocks: read a run of them at once,
    // then take each block only while its link says the chain goes on there.
    for (std::uint64_t b = 0, from = gathered; b < run; ++b) {
      const std::size_t n = std::min<std::size_t>(capacity, size - from);
      parts[2 * b] = iovec{&links[b * format::kBlockLinkSize], format::kBlockLinkSize};
      parts[2 * b + 1] = iovec{buffer.data() + from, n};
      from += n;
    }
    STAVEMOOR_ASSIGN_OR_RETURN(const std::size_t got,
                               read_vector(fd_, block, std::span(parts).first(2 * run)));
    for (std::uint64_t b = 0; b < run; ++b) {
      const std::size_t n = std::min<std::size_t>(capacity, size - gathered);
      if (got < b * block_size_ + format::kBlockLinkSize + n) return std::unexpected(fill_error());
      const std::uint32_t link = decode_link(&links[b * format::kBlockLinkSize]);
      STAVEMOOR_ASSIGN_OR_RETURN(const Next next, take_block(link, n));
      if (next == Next::kDone) return out;
      const bool consecutive = link == std::uint64_t{block} + block_size_;
      block = link;
      if (!consecutive) break;
    }
  }
}

}  // namespace stavemoor::dat
