/*
 * Tests opening an archive file, loading its directory tree and reading records through chains of
 * blocks, both on sound archives and on damaged ones. Typically a test builds an image in memory,
 * either with the archive writer or node by node, may patch it through the layout that came with
 * it, writes it to a per-test temporary directory and opens it by path. Damage tests often open
 * the image twice: first unharmed, to learn where a record lies, then patched. Each block starts
 * with a 4-byte link to the next one, so a block of 16 bytes holds 12 bytes of payload.
 */
#include "stavemoor/dat/dat_database.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "stavemoor/dat/archive_format.h"
#include "stavemoor_dat_writer/archive_damage.h"
#include "stavemoor_dat_writer/archive_writer.h"

namespace stavemoor::dat {
namespace {

namespace fs = std::filesystem;
using dat_writer::ArchiveImage;
using dat_writer::ArchiveLayout;
using dat_writer::ArchiveOptions;
using dat_writer::ArchiveWriter;
using Bytes = std::vector<std::uint8_t>;
using Records = std::map<std::uint32_t, Bytes>;
using Kind = DatError::Kind;

Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Bytes whose content tells id and position apart, so a wrong block shows.
Bytes record_bytes(std::uint32_t id, std::size_t size) {
  Bytes out(size);
  // The term i * 7 alone repeats every 256 bytes; adding i / 251 breaks that period. For id 1,
  // byte 0 is 31, while byte 256 is 31 + 1792 + 1 = 1824, which is 32 modulo 256.
  for (std::size_t i = 0; i < size; ++i)
    out[i] = static_cast<std::uint8_t>(id * 31 + i * 7 + i / 251);
  return out;
}

template <typename T>
void expect_error(const DatResult<T>& result, Kind kind, std::string_view text) {
  // A fatal assertion leaves only this helper, so the caller's test goes on; the early return
  // keeps error() from being called on a success.
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), kind);
  EXPECT_EQ(result.error().to_string(), text);
}

// The innermost context line of a BinRead, e.g. "While parsing field 'magic' in DatHeader".
template <typename T>
std::string first_context(const DatResult<T>& result) {
  // A success, an error of another kind and a decode error without context all give an empty
  // string, so a comparison with the expected text fails instead of reading a missing error.
  if (result || !result.error().decode_error() || result.error().decode_error()->context().empty())
    return "";
  return result.error().decode_error()->context().front().text();
}

// The directory iterator holds a descriptor of its own while it counts. That adds the same one to
// each call, so only differences between two counts mean anything.
std::size_t open_descriptor_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

class DatDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run side by side in separate processes from
    // sharing files.
    dir_ = fs::temp_directory_path() /
           ("dat_database_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // An archive still open on an earlier file of the same name keeps reading the old bytes, because
  // the name is removed and a new file created.
  std::string write(const Bytes& bytes, const std::string& name = "archive.dat") {
    const fs::path path = dir_ / name;
    fs::remove(path);  // a fresh file: truncating one in place is slow on ext4
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }

  DatResult<DatDatabase> open_bytes(const Bytes& bytes) { return DatDatabase::open(write(bytes)); }

  static ArchiveImage build(const Records& records, ArchiveOptions options = {},
                            const std::set<std::uint32_t>& compressed = {}) {
    auto image = dat_writer::build_archive(records, options, compressed);
    // A failed build is reported and then yields an empty image; ASSERT macros cannot be used here
    // because the function returns a value.
    EXPECT_TRUE(image) << image.error().message();
    return image ? std::move(*image) : ArchiveImage{};
  }

  fs::path dir_;
};

// Hand-made directories: payloads stored by the writer, nodes laid out by the test.
class HandMadeArchive {
 public:
  // Records and child nodes have to be written before the node that refers to them, because a
  // parent stores their offsets. A record belongs to the directory only once its entry is passed
  // to node.
  explicit HandMadeArchive(std::uint32_t block_size = 64)
      : writer_(*ArchiveWriter::in_memory({.block_size = block_size})) {}

  DatFileEntry record(std::uint32_t id, std::string_view text) {
    return *writer_.add(id, text_bytes(text));
  }
  std::uint32_t node(std::vector<std::uint32_t> branches, std::vector<DatFileEntry> entries) {
    return *writer_.write_item(*dat_writer::encode_node(branches, entries));
  }
  // Callable only on an rvalue, since it gives away the writer's bytes and the object is spent
  // afterwards.
  Bytes finish(std::uint32_t root) && {
    EXPECT_TRUE(writer_.finish_with_root(root));
    return std::move(writer_).take_bytes();
  }

 private:
  ArchiveWriter writer_;
};

// ---- round trips ------------------------------------------------------------

// Every leaf at one depth, at most 61 sorted entries per node, n + 1 children.
void expect_well_formed_tree(const ArchiveLayout& layout) {
  std::map<std::uint32_t, const dat_writer::NodeLayout*> by_offset;
  // The map points into layout.nodes and is used only while this function runs. Its at() throws
  // for a child offset that no listed node has, so a dangling link can't go unnoticed.
  for (const auto& node : layout.nodes) by_offset[node.offset] = &node;
  std::set<int> leaf_depths;
  std::function<void(std::uint32_t, int)> walk = [&](std::uint32_t offset, int depth) {
    const auto& node = *by_offset.at(offset);
    EXPECT_LE(node.ids.size(), format::kMaxNodeEntries);
    EXPECT_TRUE(std::is_sorted(node.ids.begin(), node.ids.end()));
    if (node.children.empty()) {
      leaf_depths.insert(depth);
      return;
    }
    EXPECT_EQ(node.children.size(), node.ids.size() + 1);
    for (std::uint32_t child : node.children) walk(child, depth + 1);
  };
  walk(layout.root_offset, 0);
  EXPECT_EQ(leaf_depths.size(), 1u);
}

TEST_F(DatDatabaseTest, RoundTripsAcrossBlockSizesAndTreeShapes) {
  struct Shape {
    const char* name;
    std::uint32_t count;
    std::size_t max_size;
    std::size_t levels;
  };
  // A node holds up to 61 entries and 62 children, so one level carries 61 records and two levels
  // at most 61 + 62 * 61 = 3843. The counts 40, 500 and 4000 therefore need one, two and three
  // levels.
  const Shape shapes[] = {
      {"single node", 40, 700, 1}, {"two levels", 500, 90, 2}, {"three levels", 4000, 24, 3}};
  // Block size 5 is the smallest that leaves room for payload, one byte after the 4-byte link.
  for (std::uint32_t block_size : {5u, 7u, 255u, 256u, 1024u}) {
    for (const Shape& shape : shapes) {
      SCOPED_TRACE(::testing::Message() << shape.name << ", block size " << block_size);
      Records records;
      std::set<std::uint32_t> compressed;
      for (std::uint32_t i = 0; i < shape.count; ++i) {
        const std::uint32_t id = 0x01000000 + i * 0x9E37;
        // Sizes stay between 0 and max_size, so empty records occur too; the first record is both
        // empty and in the compressed set.
        records[id] = record_bytes(id, (i * 37) % (shape.max_size + 1));
        if (i % 3 == 0) compressed.insert(id);
      }
      ArchiveOptions options{.block_size = block_size};
      options.header.magic = 0x5442;
      options.header.version_string = {'v', '1'};
      const ArchiveImage image = build(records, options, compressed);
      expect_well_formed_tree(image.layout);
      std::size_t levels = 1;  // along the leftmost path, which pre-order lists first
      for (const auto& node : image.layout.nodes) {
        if (node.children.empty()) break;
        ++levels;
      }
      EXPECT_EQ(levels, shape.levels);

      auto db = open_bytes(image.bytes);
      ASSERT_TRUE(db) << db.error().to_string();
      EXPECT_EQ(db->header().magic, 0x5442u);
      EXPECT_EQ(db->header().block_size, block_size);
      EXPECT_EQ(db->header().file_size, image.bytes.size());
      EXPECT_EQ(db->header().version_string, options.header.version_string);
      ASSERT_EQ(db->directory().size(), records.size());
      for (const auto& [id, bytes] : records) {
        const auto got = db->get_file(id);
        ASSERT_TRUE(got) << got.error().to_string();
        ASSERT_EQ(*got, bytes) << std::hex << id;
        EXPECT_EQ(db->directory().find(id)->bit_flags & 1, compressed.contains(id) ? 1u : 0u);
      }
    }
  }
}

TEST_F(DatDatabaseTest, EmptyDirectoryOpensAndFindsNothing) {
  const ArchiveImage image = build({});
  EXPECT_EQ(image.layout.root_offset, 0u);
  auto db = open_bytes(image.bytes);
  ASSERT_TRUE(db) << db.error().to_string();
  EXPECT_TRUE(db->directory().empty());
  expect_error(db->get_file(0x13000000), Kind::kNotFound, "File ID 13000000 not found in provider");
}

TEST_F(DatDatabaseTest, SizeZeroIsEmptyWithoutReadingEvenWhenCompressed) {
  HandMadeArchive archive;
  // Offsets past the end prove the file is not touched.
  const DatFileEntry plain{.bit_flags = 0, .id = 1, .offset = 0xFFFFFF00, .size = 0};
  const DatFileEntry packed{.bit_flags = 1, .id = 2, .offset = 0xFFFFFF00, .size = 0};
  const std::uint32_t root = archive.node({}, {plain, packed});
  auto db = open_bytes(std::move(archive).finish(root));
  ASSERT_TRUE(db) << db.error().to_string();
  for (std::uint32_t id : {1u, 2u}) {
    const auto got = db->get_file(id);
    ASSERT_TRUE(got) << got.error().to_string();
    EXPECT_TRUE(got->empty());
  }
}

// ---- block chains -----------------------------------------------------------

TEST_F(DatDatabaseTest, ExactFillStopsAtTheLastBlockWhateverItsLink) {
  const std::uint32_t block_size = 16, capacity = 12;
  // 36 bytes fill three 12-byte blocks to the last byte. The link of the third block is then
  // pointed beyond the file, so the read succeeds only if it stops on the byte count and leaves
  // that link alone.
  const Bytes payload = record_bytes(7, 3 * capacity);
  ArchiveImage image = build({{7, payload}}, {.block_size = block_size});
  auto db0 = open_bytes(image.bytes);
  ASSERT_TRUE(db0);
  const DatFileEntry stored = *db0->directory().find(7);
  ASSERT_TRUE(dat_writer::set_chain_link(image.bytes, image.layout, stored, 2, 0xFFFFFFF0));
  auto db = open_bytes(image.bytes);
  ASSERT_TRUE(db) << db.error().to_string();
  EXPECT_EQ(*db->get_file(7), payload);
}

TEST_F(DatDatabaseTest, LastBlockYieldsTheFollowingBytesContiguously) {
  const std::uint32_t block_size = 16, capacity = 12;
  ArchiveImage image = build({{7, record_bytes(7, 3 * capacity)}}, {.block_size = block_size});
  auto db0 = open_bytes(image.bytes);
  ASSERT_TRUE(db0);
  const DatFileEntry stored = *db0->directory().find(7);
  // The first block now ends the chain: its 36 bytes are read in one piece,
  // running over the next blocks' links.
  ASSERT_TRUE(dat_writer::set_chain_link(image.bytes, image.layout, stored, 0, 0));
  const auto from = image.bytes.begin() + stored.offset + 4;
  // The 36 bytes are made of 12 payload, 4 link, 12 payload, 4 link and 4 payload bytes, which is
  // why they are taken from the image and not from the record.
  const Bytes expected(from, from + 3 * capacity);
  auto db = open_bytes(image.bytes);
  ASSERT_TRUE(db) << db.error().to_string();
  EXPECT_EQ(*db->get_file(7), expected);
}

TEST_F(DatDatabaseTest, ChainFollowsLinksForwardAndBackward) {
  const std::uint32_t capacity = 12;
  const Bytes x = record_bytes(1, 2 * capacity), y = record_bytes(2, capacity),
              z = record_bytes(3, capacity);
  ArchiveImage image = build({{1, x}, {2, y}, {3, z}}, {.block_size = 16});
  auto clean = open_bytes(image.bytes);
  ASSERT_TRUE(clean);
  const auto& dir = clean->directory();
  // x's two consecutive blocks, then a jump forward to z, then back to y.
  ASSERT_TRUE(
      dat_writer::set_chain_link(image.bytes, image.layout, *dir.find(1), 1, dir.find(3)->offset));
  ASSERT_TRUE(
      dat_writer::set_chain_link(image.bytes, image.layout, *dir.find(3), 0, dir.find(2)->offset));
  // The entry grows to 41 bytes: 24 from x, 12 from z and the first 5 of y. With the old size the
  // read would stop after x and never follow the patched links.
  ASSERT_TRUE(dat_writer::set_entry_size(image.bytes, image.layout, 1, 3 * capacity + 5));
  Bytes expected = x;
  expected.insert(expected.end(), z.begin(), z.end());
  expected.insert(expected.end(), y.begin(), y.begin() + 5);
  auto db = open_bytes(image.bytes);
  ASSERT_TRUE(db) << db.error().to_string();
  EXPECT_EQ(*db->get_file(1), expected);
}

// ---- directory walk ---------------------------------------------------------

TEST_F(DatDatabaseTest, DirectoryWalkFollowsLeafRuleAndNPlusOneChildren) {
  struct WalkCase {
    const char* name;
    std::vector<int> branches;  // child index per branch slot, -1 = 0 pointer
    std::size_t root_entries;
    std::vector<std::uint32_t> expected_ids;  // besides the root's own
  };
  // Children c0..c3 hold ids 100..103; the root's entries are ids 1..n.
  const WalkCase cases[] = {
      {"first pointer 0 makes a leaf", {-1, 1, 2}, 2, {}},
      {"n entries visit n + 1 children", {0, 1, 2, 3}, 2, {100, 101, 102}},
      {"zero pointers are skipped", {0, -1, 2}, 2, {100, 102}},
  };
  // In the first case the zero in slot 0 turns the root into a leaf, and slots 1 and 2 are ignored
  // although they point at real nodes. In the second, two entries mean three children, so c3 in
  // the fourth slot is left out. In the third, the gap in the middle does not end the walk.
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    HandMadeArchive archive;
    std::vector<std::uint32_t> children;
    for (std::uint32_t k = 0; k < 4; ++k)
      children.push_back(archive.node({}, {archive.record(100 + k, "child")}));
    std::vector<DatFileEntry> own;
    for (std::uint32_t id = 1; id <= c.root_entries; ++id)
      own.push_back(archive.record(id, "root"));
    std::vector<std::uint32_t> branches;
    for (int b : c.branches) branches.push_back(b < 0 ? 0 : children[b]);
    const std::uint32_t root = archive.node(branches, own);
    auto db = open_bytes(std::move(archive).finish(root));
    ASSERT_TRUE(db) << db.error().to_string();
    std::vector<std::uint32_t> ids;
    for (const auto& [id, entry] : db->directory())
      if (id >= 100) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, c.expected_ids);
    EXPECT_EQ(db->directory().size(), c.root_entries + c.expected_ids.size());
  }
}

TEST_F(DatDatabaseTest, FullNodeVisitsAll62Children) {
  HandMadeArchive archive(256);
  std::vector<std::uint32_t> children;
  for (std::uint32_t k = 0; k < 62; ++k)
    children.push_back(archive.node({}, {archive.record(1000 + k, "c")}));
  std::vector<DatFileEntry> own;
  for (std::uint32_t id = 1; id <= 61; ++id) own.push_back(archive.record(id, "r"));
  // The std::move here is only a cast. The argument, which still writes the root through archive,
  // is evaluated before finish runs and takes the bytes.
  auto db = open_bytes(std::move(archive).finish(archive.node(children, own)));
  ASSERT_TRUE(db) << db.error().to_string();
  EXPECT_EQ(db->directory().size(), 61u + 62u);
  // Id 1061 sits in the last child, slot 61, which a walk bounded by the entry count would miss.
  EXPECT_TRUE(db->directory().contains(1061));
}

TEST_F(DatDatabaseTest, DuplicateIdKeepsTheEntryLoadedLater) {
  struct DuplicateCase {
    const char* name;
    bool root_has_first;   // else: first in child 0
    bool second_in_child;  // child 1 (or the root's next slot)
  };
  // The directory loads a node's own entries in slot order, then its children from left to right,
  // and a later entry replaces an earlier one with the same id.
  const DuplicateCase cases[] = {
      {"same node, later slot wins", true, false},
      {"child wins over its parent", true, true},
      {"later sibling wins", false, true},
  };
  for (const DuplicateCase& c : cases) {
    SCOPED_TRACE(c.name);
    HandMadeArchive archive;
    const DatFileEntry first = archive.record(5, "first");
    const DatFileEntry second = archive.record(5, "second");
    const DatFileEntry filler = archive.record(6, "filler");
    // The filler entry also keeps child 1 reachable: n entries lead to n + 1 children, so in the
    // sibling case a root without entries would visit child 0 alone.
    std::vector<DatFileEntry> root_entries{filler};
    std::vector<DatFileEntry> child0{archive.record(7, "x")}, child1{archive.record(8, "y")};
    (c.root_has_first ? root_entries : child0).push_back(first);
    (c.second_in_child ? child1 : root_entries).push_back(second);
    const std::uint32_t c0 = archive.node({}, child0), c1 = archive.node({}, child1);
    auto db = open_bytes(std::move(archive).finish(archive.node({c0, c1}, root_entries)));
    ASSERT_TRUE(db) << db.error().to_string();
    EXPECT_EQ(*db->get_file(5), text_bytes("second"));
  }
}

// ---- damage -----------------------------------------------------------------

TEST_F(DatDatabaseTest, ShortHeaderFailsOnTheFirstFieldItCannotFill) {
  const Bytes whole = build({{1, text_bytes("abc")}}).bytes;
  struct ShortCase {
    std::size_t length;
    const char* context;
    const char* message;
  };
  // Lengths 323 and 324 lie on either side of the last byte of magic, so the second one gets as
  // far as block_size. A cut in version_string gives another message than a cut in the other
  // fields tested.
  const ShortCase cases[] = {
      {0, "While parsing field 'magic' in DatHeader", "failed to fill whole buffer"},
      {100, "While parsing field 'magic' in DatHeader", "failed to fill whole buffer"},
      {323, "While parsing field 'magic' in DatHeader", "failed to fill whole buffer"},
      {324, "While parsing field 'block_size' in DatHeader", "failed to fill whole buffer"},
      {355, "While parsing field 'root_offset' in DatHeader", "failed to fill whole buffer"},
      {378, "While parsing field 'game_version' in DatHeader", "failed to fill whole buffer"},
      {380, "While parsing field 'version_string' in DatHeader", "not enough bytes in reader"},
      {395, "While parsing field 'version_string' in DatHeader", "not enough bytes in reader"},
      {399, "While parsing field 'version_minor' in DatHeader", "failed to fill whole buffer"},
  };
  for (const ShortCase& c : cases) {
    SCOPED_TRACE(c.length);
    const auto db = open_bytes(Bytes(whole.begin(), whole.begin() + c.length));
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().kind(), Kind::kBinRead);
    EXPECT_EQ(first_context(db), c.context);
    EXPECT_EQ(db.error().decode_error()->message(), c.message);
    EXPECT_TRUE(db.error().to_string().starts_with(std::string("Binary read error: ") + c.message));
  }
}

TEST_F(DatDatabaseTest, EveryTruncationFailsCleanly) {
  Records records;
  // 70 records exceed the 61 a node can hold, so the cuts also fall between and inside several
  // directory nodes.
  for (std::uint32_t id = 1; id <= 70; ++id) records[id] = record_bytes(id, id % 9);
  const Bytes whole = build(records, {.block_size = 512}).bytes;
  for (std::size_t length = 0; length < whole.size(); length += 7) {
    SCOPED_TRACE(length);
    const auto db = open_bytes(Bytes(whole.begin(), whole.begin() + length));
    if (db) continue;  // only the zero padding of the last block was cut
    EXPECT_TRUE(db.error().kind() == Kind::kBinRead || db.error().kind() == Kind::kIo)
        << db.error().to_string();
    if (db.error().kind() == Kind::kIo) {
      EXPECT_EQ(db.error().to_string(), "IO error: failed to fill whole buffer");
    }
  }
}

TEST_F(DatDatabaseTest, NodeCountAbove61FailsOnTheExtraEntry) {
  // 62 is the smallest count past the limit. The error has to come from the first field of an
  // entry, which shows that the count itself was read without complaint and the node's bytes ran
  // out later.
  for (std::uint32_t count : {62u, 1000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(count);
    ArchiveImage image = build({{1, text_bytes("a")}});
    ASSERT_TRUE(dat_writer::set_node_entry_count(image.bytes, image.layout, 0, count));
    const auto db = open_bytes(image.bytes);
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().kind(), Kind::kBinRead);
    EXPECT_EQ(first_context(db), "While parsing field 'bit_flags' in DatFileEntry");
  }
}

TEST_F(DatDatabaseTest, OpenFailureNamesThePathAsGiven) {
  // The directory named missing does not exist, so the system can't resolve the path through it.
  // The message keeps the two dots as written, which shows that the path is not normalised first.
  const std::string path = (dir_ / "missing" / ".." / "nope.dat").string();
  expect_error(DatDatabase::open(path), Kind::kPathError,
               "Failed to open file at " + path + ": No such file or directory (os error 2)");
}

TEST_F(DatDatabaseTest, DamagedArchivesAreRefusedAtOpen) {
  Records records;
  for (std::uint32_t id = 1; id <= 200; ++id) records[id] = record_bytes(id, 30);
  struct OpenCase {
    const char* name;
    std::function<bool(ArchiveImage&)> damage;
    Kind kind;
    std::string text;  // the displayed text starts with this
  };
  // A block size of 4 holds only the link, so a chain would deliver no bytes at all. Texts that
  // end in 0x are cut there because the offset that follows depends on the layout.
  const OpenCase cases[] = {
      {"block size 4", [](ArchiveImage& a) { return dat_writer::set_block_size(a.bytes, 4); },
       Kind::kCorruption, "Corruption detected: block size 4 leaves no room for payload"},
      {"block size 0", [](ArchiveImage& a) { return dat_writer::set_block_size(a.bytes, 0); },
       Kind::kCorruption, "Corruption detected: block size 0 leaves no room for payload"},
      {"directory cycle back to the root",
       [](ArchiveImage& a) { return dat_writer::link_last_node_to_root(a.bytes, a.layout); },
       Kind::kCorruption, "Corruption detected: directory node at 0x"},
      {"root node chain linked to itself",
       [](ArchiveImage& a) {
         // The first four bytes of the root node's block are its link. The root is longer than the
         // 60 payload bytes of a 64-byte block, so the link is followed and leads back to the
         // block itself.
         return dat_writer::patch_u32(a.bytes, a.layout.root_offset, a.layout.root_offset);
       },
       Kind::kCorruption, "Corruption detected: block chain at 0x"},
      {"root past the end of the file",
       [](ArchiveImage& a) {
         return dat_writer::patch_u32(a.bytes, format::kRootOffsetFieldOffset, 0xFFFFFF00);
       },
       Kind::kIo, "IO error: failed to fill whole buffer"},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    ArchiveImage image = build(records, {.block_size = 64});
    // 200 records need more than one node, so the last node and the root differ; the single-node
    // case has a test of its own.
    ASSERT_GT(image.layout.nodes.size(), 1u);
    ASSERT_TRUE(c.damage(image));
    const auto db = open_bytes(image.bytes);
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().kind(), c.kind) << db.error().to_string();
    EXPECT_TRUE(db.error().to_string().starts_with(c.text)) << db.error().to_string();
  }
}

TEST_F(DatDatabaseTest, DirectoryCycleOnASingleNodeIsCaught) {
  ArchiveImage image = build({{1, text_bytes("a")}});
  // Here the last node is the root, so it becomes its own child.
  ASSERT_TRUE(dat_writer::link_last_node_to_root(image.bytes, image.layout));
  expect_error(open_bytes(image.bytes), Kind::kCorruption,
               fmt::format("Corruption detected: directory node at 0x{:08X} is reached twice",
                           image.layout.root_offset));
}

TEST_F(DatDatabaseTest, DeepDirectoryIsRefused) {
  HandMadeArchive archive;
  std::uint32_t node = archive.node({}, {archive.record(1, "leaf")});
  // Seventy parents are stacked on the leaf, each at an offset of its own, so the check for nodes
  // reached twice cannot stop the walk and the depth limit has to.
  for (std::uint32_t level = 0; level < 70; ++level)
    node = archive.node({node}, {archive.record(2 + level, "x")});
  expect_error(open_bytes(std::move(archive).finish(node)), Kind::kCorruption,
               "Corruption detected: directory is deeper than 64 levels");
}

TEST_F(DatDatabaseTest, DamagedRecordsFailAndLeaveTheArchiveUsable) {
  const std::uint32_t block_size = 16, capacity = 12;
  // 1 spans ten blocks, 2 stays intact, 3 is one block followed by 70 KiB more.
  Records records{{1, record_bytes(1, 10 * capacity)},
                  {2, record_bytes(2, 5)},
                  {3, record_bytes(3, 5)},
                  {4, record_bytes(4, 70000)}};
  struct RecordCase {
    const char* name;
    std::uint32_t id;
    std::function<bool(ArchiveImage&, const Directory&)> damage;
    Kind kind;
    std::string text;  // the displayed text starts with this
  };
  // The first two cases loop and are reported as corruption; the other three run off the end of
  // the file and are reported as an early end.
  const RecordCase cases[] = {
      {"self-linked chain", 1,
       [](ArchiveImage& a, const Directory& d) {
         const auto& e = *d.find(1);
         return dat_writer::set_chain_link(a.bytes, a.layout, e, 0, e.offset);
       },
       Kind::kCorruption, "Corruption detected: block chain at 0x"},
      {"two blocks looping", 1,
       [](ArchiveImage& a, const Directory& d) {
         const auto& e = *d.find(1);
         return dat_writer::set_chain_link(a.bytes, a.layout, e, 1, e.offset);
       },
       Kind::kCorruption, "Corruption detected: block chain at 0x"},
      {"chain running past the end", 1,
       [](ArchiveImage& a, const Directory& d) {
         return dat_writer::set_chain_link(a.bytes, a.layout, *d.find(1), 3, 0xFFFFFF00);
       },
       Kind::kIo, "IO error: failed to fill whole buffer"},
      {"size beyond the file", 1,
       [](ArchiveImage& a, const Directory&) {
         return dat_writer::set_entry_size(a.bytes, a.layout, 1, 0xFFFFFFF0);
       },
       Kind::kIo, "IO error: failed to fill whole buffer"},
      {"large single-block item running past the end", 3,
       [](ArchiveImage& a, const Directory&) {
         // The header alone is longer than 100 bytes, so a read that starts at record 3 and asks
         // for the file size less 100 has to pass the end.
         return dat_writer::set_entry_size(a.bytes, a.layout, 3,
                                           static_cast<std::uint32_t>(a.bytes.size() - 100));
       },
       Kind::kIo, "IO error: failed to fill whole buffer"},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    ArchiveImage image = build(records, {.block_size = block_size});
    auto clean = open_bytes(image.bytes);
    ASSERT_TRUE(clean);
    // The damage uses offsets from the undamaged directory, so it has to be applied after that
    // open and before the second one.
    ASSERT_TRUE(c.damage(image, clean->directory()));
    auto db = open_bytes(image.bytes);
    ASSERT_TRUE(db) << db.error().to_string();
    const auto got = db->get_file(c.id);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind(), c.kind) << got.error().to_string();
    EXPECT_TRUE(got.error().to_string().starts_with(c.text)) << got.error().to_string();
    EXPECT_EQ(*db->get_file(2), records[2]);
  }
}

TEST_F(DatDatabaseTest, NoDescriptorOutlivesTheArchiveOrAFailedOpen) {
  ArchiveImage image = build({{1, text_bytes("abc")}});
  const std::string good = write(image.bytes, "good.dat");
  Bytes damaged = image.bytes;
  ASSERT_TRUE(dat_writer::set_block_size(damaged, 4));
  const std::string bad = write(damaged, "bad.dat");
  const std::string short_file =
      write(Bytes(image.bytes.begin(), image.bytes.begin() + 330), "short.dat");

  // Counted after the files are written and before the first open. In the loop, three failed opens
  // must give back their descriptors, and moving an archive must leave exactly one owner: before +
  // 1, not before + 2. Both objects are gone when the round ends.
  const std::size_t before = open_descriptor_count();
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(DatDatabase::open(bad));
    EXPECT_FALSE(DatDatabase::open(short_file));
    EXPECT_FALSE(DatDatabase::open((dir_ / "none.dat").string()));
    auto db = DatDatabase::open(good);
    ASSERT_TRUE(db);
    DatDatabase moved = std::move(*db);
    EXPECT_EQ(open_descriptor_count(), before + 1);
  }
  EXPECT_EQ(open_descriptor_count(), before);
}

TEST_F(DatDatabaseTest, ConcurrentReadersSeeTheSameBytes) {
  Records records;
  std::set<std::uint32_t> compressed;
  for (std::uint32_t id = 1; id <= 300; ++id) {
    records[id] = record_bytes(id, (id * 13) % 400);
    if (id % 2) compressed.insert(id);
  }
  auto db = open_bytes(build(records, {.block_size = 64}, compressed).bytes);
  ASSERT_TRUE(db);
  // The threads only count mismatches, and the one check follows after they are joined. Four
  // threads, five rounds and 300 records make 6000 reads on one shared archive, half of them of
  // compressed records.
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 5; ++round) {
        for (const auto& [id, bytes] : records) {
          const auto got = db->get_file(id);
          if (!got || *got != bytes) ++mismatches;
        }
        if (db->get_file(0xDEAD)) ++mismatches;  // failures share no state either
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

// ---- scattered chains, failing systems, changing files ------------------------

// Chains laid out backwards read the same bytes whether their blocks are small
// enough for the read-ahead windows or not, across several windows.
TEST_F(DatDatabaseTest, BackwardChainsReadTheirBytes) {
  // With block size 5 the 70000-byte record takes 70000 blocks; with 256 it takes 278. A size of 1
  // is a single block, which has no order to reverse.
  for (const std::uint32_t block_size : {5u, 9u, 128u, 129u, 256u}) {
    for (const std::uint32_t size : {1u, 300u, 70000u}) {
      SCOPED_TRACE(testing::Message() << "block size " << block_size << ", size " << size);
      const Bytes bytes = record_bytes(7, size);
      ArchiveImage image = build({{7, bytes}, {8, record_bytes(8, 3)}}, {.block_size = block_size});
      auto clean = open_bytes(image.bytes);
      ASSERT_TRUE(clean);
      ASSERT_TRUE(
          dat_writer::reverse_chain(image.bytes, image.layout, *clean->directory().find(7)));
      auto db = open_bytes(image.bytes);
      ASSERT_TRUE(db);
      const auto got = db->get_file(7);
      ASSERT_TRUE(got) << got.error().to_string();
      EXPECT_EQ(*got, bytes);
    }
  }
}

// A chain of 5-byte blocks visiting six regions of the file in turn, far
// enough apart that its few read-ahead windows are replaced again and again.
TEST_F(DatDatabaseTest, ChainAcrossMoreRegionsThanWindowsReadsItsBytes) {
  constexpr std::uint32_t kRegions = 6, kBlocks = 40;
  Records records;
  for (std::uint32_t r = 0; r < kRegions; ++r) {
    records[10 + r] = record_bytes(10 + r, kBlocks);  // one byte per block
    records[20 + r] = Bytes(100'000, 0);              // 500 KB of blocks between regions
  }
  ArchiveImage image = build(records, {.block_size = 5});
  auto clean = open_bytes(image.bytes);
  ASSERT_TRUE(clean);
  const auto& dir = clean->directory();
  Bytes expected;
  // The chain visits block b of each region before it moves on to block b + 1: record 10 block 0,
  // record 11 block 0, up to record 15, then record 10 block 1. The expected bytes are collected
  // in that same order.
  for (std::uint32_t b = 0; b < kBlocks; ++b) {
    for (std::uint32_t r = 0; r < kRegions; ++r) {
      const DatFileEntry& here = *dir.find(10 + r);
      expected.push_back(records[10 + r][b]);
      const bool last = b + 1 == kBlocks && r + 1 == kRegions;
      // The last region wraps to region 0 and the next block. Offsets come from the layout and the
      // undamaged directory, so links already patched have no influence on them.
      const std::uint32_t next =
          last ? 0
               : dat_writer::chain_block_offset(image.layout, *dir.find(10 + (r + 1) % kRegions),
                                                r + 1 == kRegions ? b + 1 : b);
      ASSERT_TRUE(dat_writer::set_chain_link(image.bytes, image.layout, here, b, next));
    }
  }
  // Entry 10 covered 40 bytes so far; it now has to cover all 6 * 40 = 240.
  ASSERT_TRUE(dat_writer::set_entry_size(image.bytes, image.layout, 10, kRegions * kBlocks));
  auto db = open_bytes(image.bytes);
  ASSERT_TRUE(db);
  const auto got = db->get_file(10);
  ASSERT_TRUE(got) << got.error().to_string();
  EXPECT_EQ(*got, expected);
}

// The descriptor an open archive holds, found by the path it was opened from.
int descriptor_of(const std::string& path) {
  // The paths are compared as text with the link targets, so path has to be absolute and spelled
  // the way the system resolved it. An entry whose link can't be read yields an empty path through
  // the error code and is skipped.
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (fs::read_symlink(e.path(), error) == fs::path(path)) return std::stoi(e.path().filename());
  }
  return -1;
}

// A read the system fails is SystemIo; bytes that end early stay Io, so a
// caller can tell a failing disk from an absent or damaged record.
TEST_F(DatDatabaseTest, SystemReadFailureIsItsOwnKind) {
  const ArchiveImage image = build({{1, record_bytes(1, 600)}}, {.block_size = 64});
  const std::string path = write(image.bytes);
  auto db = DatDatabase::open(path);
  ASSERT_TRUE(db);
  const std::uint64_t offset = db->directory().find(1)->offset;
  // The record takes ten blocks of 64 bytes. At offset + 300 the file ends in its fifth block, at
  // offset + 2 inside the first link. The directory is already in memory, so get_file still finds
  // the entry.
  for (const std::uint64_t length : {offset + 300, offset + 2}) {
    fs::resize_file(path, length);
    const auto short_read = db->get_file(1);
    ASSERT_FALSE(short_read);
    EXPECT_EQ(short_read.error().kind(), Kind::kIo) << length;
    EXPECT_FALSE(short_read.error().is_system_failure());
  }
  // Reads of a directory fail with EISDIR: the archive's descriptor now names one.
  const int fd = descriptor_of(path);
  ASSERT_GE(fd, 0);
  const int directory = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  // dup2 swaps the file behind the archive's own descriptor number, so the archive goes on using
  // it unaware. Closing the original descriptor afterwards doesn't affect the copy, which is still
  // open under fd.
  ASSERT_EQ(::dup2(directory, fd), fd);
  ::close(directory);
  expect_error(db->get_file(1), Kind::kSystemIo, "IO error: Is a directory (os error 21)");
  EXPECT_TRUE(db->get_file(1).error().is_system_failure());
  std::array<std::uint8_t, 16> raw{};
  EXPECT_EQ(db->read_raw(0, raw).error().kind(), Kind::kSystemIo);
}

// Writes through the path change what the descriptor reads and show in its
// identity. A file renamed over the path leaves the descriptor reading the
// bytes it opened, and shows too: the unlinked file's change time moves.
TEST_F(DatDatabaseTest, IdentityShowsChangesInPlaceAndReplacement) {
  const ArchiveImage image = build({{1, record_bytes(1, 600)}}, {.block_size = 64});
  struct Case {
    std::string_view name;
    std::function<void(const std::string&)> change;
    bool same;
  };
  const std::vector<Case> cases{
      {"untouched", [](const std::string&) {}, true},
      {"truncated", [](const std::string& path) { fs::resize_file(path, 400); }, false},
      {"extended", [&](const std::string& path) { fs::resize_file(path, image.bytes.size() + 1); },
       false},
      {"overwritten",
       [](const std::string& path) {
         // The file keeps its size here, so a comparison of sizes alone would miss the change.
         std::fstream(path, std::ios::in | std::ios::out | std::ios::binary).seekp(500).put('x');
       },
       false},
      {"replaced",
       [&](const std::string& path) {
         // The new file is as long as the old one and lies in the same directory, so rename works
         // as a plain replacement within one file system.
         fs::rename(write(Bytes(image.bytes.size(), 0), "other.dat"), path);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write(image.bytes);
    auto db = DatDatabase::open(path);
    ASSERT_TRUE(db);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past the file clock's tick
    c.change(path);
    const auto now = db->current_identity();
    ASSERT_TRUE(now);
    EXPECT_EQ(*now == db->identity(), c.same);
  }
  // After a replacement the descriptor still reads the bytes it opened.
  const std::string path = write(image.bytes);
  auto db = DatDatabase::open(path);
  ASSERT_TRUE(db);
  fs::rename(write(Bytes(image.bytes.size(), 0), "other.dat"), path);
  // The buffer has room for 10 bytes more than the image, so a longer file would be noticed;
  // read_raw returns the number of bytes it delivered.
  Bytes raw(image.bytes.size() + 10);
  const auto got = db->read_raw(0, raw);
  ASSERT_TRUE(got);
  raw.resize(*got);
  EXPECT_EQ(raw, image.bytes);
}

}  // namespace
}  // namespace stavemoor::dat
