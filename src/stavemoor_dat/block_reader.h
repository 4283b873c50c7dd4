// Positioned reads of an open archive file and the gathering of one item
// (a directory node or a record payload) from its block chain. Stateless
// besides the descriptor, so one reader may serve many threads at once.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "stavemoor/dat/dat_error.h"

namespace stavemoor::dat {

// Reads up to dest.size() bytes at `position`, stopping early only at end of
// file; returns the count read. Interrupted reads are retried; any other
// failure of the system call is SystemIo.
[[nodiscard]] DatResult<std::size_t> read_up_to(int fd, std::uint64_t position,
                                                std::span<std::uint8_t> dest);

class BlockReader {
 public:
  // `block_size` must be at least format::kMinBlockSize (checked at open).
  BlockReader(int fd, std::uint64_t file_length, std::uint32_t block_size)
      : fd_(fd), file_length_(file_length), block_size_(block_size) {}

  // Gathers `size` bytes from the chain starting at `offset`. A size the file
  // cannot hold fails before anything is allocated; a chain that loops or runs
  // longer than the file can hold fails with Corruption; a chain that ends at
  // end of file fails with Io. Runs of consecutive blocks are read with one
  // call, and chains of small blocks through read-ahead windows, so the calls
  // per KiB gathered stay few however the blocks are scattered nearby.
  [[nodiscard]] DatResult<std::vector<std::uint8_t>> read_file_data(std::uint32_t offset,
                                                                    std::uint32_t size) const;

  std::uint64_t file_length() const { return file_length_; }

 private:
  // Reads the block's link and the first dest.size() bytes of its payload.
  [[nodiscard]] DatResult<void> read_block(std::uint32_t block, std::uint32_t& link,
                                           std::span<std::uint8_t> dest) const;

  int fd_;
  std::uint64_t file_length_;
  std::uint32_t block_size_;
};

}  // namespace stavemoor::dat
