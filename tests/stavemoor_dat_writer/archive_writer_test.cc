/*
 * Gives the same records to a writer that streams to a file and to one that keeps its image in
 * memory, and requires identical bytes; then checks the requests that must be refused. A writer
 * comes from `create` or `in_memory`, takes records through `add` and is closed by `finish`, which
 * returns the layout. After that, both `add` and a second `finish` fail.
 */
#include "stavemoor_dat_writer/archive_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace stavemoor::dat_writer {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

fs::path temp_path(const std::string& name) {
  // The process id keeps test processes running at the same time from sharing a file.
  return fs::temp_directory_path() /
         ("archive_writer_test_" + std::to_string(::getpid()) + "_" + name);
}

TEST(ArchiveWriterTest, StreamingFileMatchesTheInMemoryImage) {
  // Enough bytes to pass the flush threshold a few times, at an odd block size.
  const ArchiveOptions options{.block_size = 509};
  auto to_file = ArchiveWriter::create(temp_path("stream.dat").string(), options);
  auto to_memory = ArchiveWriter::in_memory(options);
  ASSERT_TRUE(to_file && to_memory);
  for (std::uint32_t i = 0; i < 300; ++i) {
    // Sizes run from 0 to 299 * 97 = 29003 bytes, 4350450 in all, hence the check for more than 2
    // MiB below.
    Bytes bytes(i * 97 % 30000);
    for (std::size_t k = 0; k < bytes.size(); ++k)
      bytes[k] = static_cast<std::uint8_t>(k % 251 + i);
    // 7919 and 300 share no factor, so each of the 300 ids occurs once but out of order: offsets
    // 0, 119, 238 and so on.
    const std::uint32_t id = 0x02000000 + (i * 7919) % 300;
    ASSERT_TRUE(to_file->add(id, bytes, i % 4 == 0));
    ASSERT_TRUE(to_memory->add(id, bytes, i % 4 == 0));
  }
  const auto file_layout = to_file->finish();
  const auto memory_layout = to_memory->finish();
  ASSERT_TRUE(file_layout && memory_layout);
  EXPECT_EQ(file_layout->root_offset, memory_layout->root_offset);
  EXPECT_EQ(file_layout->nodes.size(), memory_layout->nodes.size());

  std::ifstream in(temp_path("stream.dat"), std::ios::binary);
  // `to_file` is still alive here, so `finish` itself must have put the last bytes on disk.
  const Bytes written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  fs::remove(temp_path("stream.dat"));
  EXPECT_GT(written.size(), 2u << 20);
  EXPECT_EQ(written, std::move(*to_memory).take_bytes());
}

TEST(ArchiveWriterTest, RefusesWhatNoArchiveCanHold) {
  for (std::uint32_t block_size : {0u, 4u}) {
    SCOPED_TRACE(block_size);
    EXPECT_FALSE(ArchiveWriter::in_memory({.block_size = block_size}));
    EXPECT_FALSE(ArchiveWriter::create(temp_path("bad.dat").string(), {.block_size = block_size}));
    EXPECT_FALSE(fs::exists(temp_path("bad.dat")));
  }
  EXPECT_FALSE(encode_node({}, std::vector<dat::DatFileEntry>(62)));
  EXPECT_FALSE(encode_node(std::vector<std::uint32_t>(63), {}));
  // 62 children and 61 entries still fit in a node.
  EXPECT_EQ(encode_node(std::vector<std::uint32_t>(62), std::vector<dat::DatFileEntry>(61))->size(),
            1716u);

  auto writer = ArchiveWriter::in_memory();
  ASSERT_TRUE(writer && writer->finish());
  EXPECT_FALSE(writer->add(1, Bytes{1, 2, 3}));
  EXPECT_FALSE(writer->finish());
}

}  // namespace
}  // namespace stavemoor::dat_writer
