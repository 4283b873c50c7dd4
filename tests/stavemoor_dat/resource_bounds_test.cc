// Hostile input against every reader: a count, size or link that claims far
// more than the bytes hold must end in its documented error without an
// allocation the input cannot justify, without deep recursion and without an
// endless loop. An allocation guard (operator new replaced for this test
// binary) records the largest single request made while a case runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "decompress.h"
#include "stavemoor/dat/archive_format.h"
#include "stavemoor/dat/dat_database.h"
#include "stavemoor/dat/file_type/gfx_obj.h"
#include "stavemoor/dat/file_type/region.h"
#include "stavemoor/dat/file_type/scene.h"
#include "stavemoor/dat/file_type/setup_model.h"
#include "stavemoor/dat/landblock.h"
#include "stavemoor/dat/physics.h"
#include "stavemoor/dat/smart_vec.h"
#include "stavemoor_dat_writer/archive_damage.h"
#include "stavemoor_dat_writer/archive_writer.h"
#include "stavemoor_dat_writer/byte_writer.h"
#include "stavemoor_dat_writer/lrs_compressor.h"

namespace {

// The largest request seen on this thread while an AllocationGuard is alive.
thread_local std::size_t* t_largest_request = nullptr;

}  // namespace

// Records the size before asking malloc, so a request that fails is seen too. Outside a guard the
// pointer is null and nothing is recorded. Zero becomes one because malloc(0) may return null,
// while operator new has to return a non-null pointer.
void* operator new(std::size_t size) {
  if (t_largest_request && size > *t_largest_request) *t_largest_request = size;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Arrays go through the scalar form, so the recording is done in one place.
void* operator new[](std::size_t size) { return ::operator new(size); }
// The nothrow forms share the same path and turn its exception into null, so they are measured as
// well.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return ::operator new(size, tag);
}
// Not inlined, so that GCC does not see free() meet a pointer from operator new.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
// All these forms end in free() because the replaced operator new gets its memory from malloc();
// the two sides have to change together.
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace stavemoor::dat {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using dat_writer::ByteWriter;
using physics::type_word;

// Points the thread's recorder at its own counter for as long as it lives. Guards may nest if they
// end in reverse order: the inner one takes over, and what it saw is not passed to the outer.
// Copying is disabled since the recorder holds the address of this object's member.
class AllocationGuard {
 public:
  AllocationGuard() : outer_(t_largest_request) { t_largest_request = &largest_; }
  ~AllocationGuard() { t_largest_request = outer_; }
  AllocationGuard(const AllocationGuard&) = delete;
  AllocationGuard& operator=(const AllocationGuard&) = delete;
  std::size_t largest() const { return largest_; }

 private:
  std::size_t largest_ = 0;
  std::size_t* outer_;
};

// Decoded records may be several times larger in memory than on disk (a
// 10-byte polygon becomes three vectors); a claim of gigabytes never fits.
std::size_t justified(std::size_t input_size) { return 64 * input_size + (1u << 20); }

// What a reader returned: nothing when it succeeded, else its error's text.
struct Outcome {
  bool ok = false;
  std::string error;
};
// There are two overloads because some readers return a DecodeResult and others a DatResult. Both
// are reduced to text, so one Case type fits them all.
template <typename T>
Outcome outcome(const DecodeResult<T>& r) {
  return r ? Outcome{true, ""} : Outcome{false, r.error().to_string()};
}
template <typename T>
Outcome outcome(const DatResult<T>& r) {
  return r ? Outcome{true, ""} : Outcome{false, r.error().to_string()};
}

// Has the signature that Case::read expects, so unpack<Record> can be listed in a table directly.
template <typename Record>
Outcome unpack(const Bytes& bytes) {
  return outcome(Record::unpack(bytes));
}

struct Case {
  std::string name;
  Bytes input;
  std::function<Outcome(const Bytes&)> read;
  std::string error;  // the error text starts with this; empty: the read succeeds
};

void expect_bounded(const Case& c) {
  SCOPED_TRACE(c.name);
  Outcome result;
  std::size_t largest = 0;
  {
    // The inner scope ends the guard before any assertion runs, so gtest's own allocations for
    // messages are not counted. The input was built earlier and is passed by reference, so it is
    // not counted either.
    AllocationGuard guard;
    result = c.read(c.input);
    largest = guard.largest();
  }
  // A 12-byte input may cause a request of up to 64 * 12 + 1048576 = 1049344 bytes; the fixed part
  // keeps tiny inputs from failing on ordinary overhead.
  EXPECT_LE(largest, justified(c.input.size())) << "input of " << c.input.size() << " bytes";
  if (c.error.empty()) {
    EXPECT_TRUE(result.ok) << result.error;
  } else {
    // Stops on an unexpected success, when there is no error text to compare.
    ASSERT_FALSE(result.ok);
    EXPECT_TRUE(result.error.starts_with(c.error)) << result.error;
  }
}

TEST(ResourceBoundsTest, TheGuardSeesEveryAllocation) {
  AllocationGuard guard;
  std::vector<char> buffer;
  // 3 MiB is well above the fixed 1 MiB allowance. If the replaced operators were not in use,
  // largest() would stay 0 and the upper bounds in the other tests would hold for any reader.
  buffer.reserve(3u << 20);
  EXPECT_GE(guard.largest(), 3u << 20);
}

constexpr std::string_view kShort = "failed to fill whole buffer";
// LandblockInfo reports through DatError, whose text puts this prefix before the decoder's
// message.
constexpr std::string_view kBinReadShort = "Binary read error: failed to fill whole buffer";

template <typename Fill>
Bytes bytes_of(Fill fill) {
  ByteWriter w;
  fill(w);
  return std::move(w).take();
}

// The hostile inputs reach an oversized count through fields that read normally, then end within a
// hundred bytes. The reader therefore has the claim in hand, and could reserve memory for it,
// before it runs out of data.
TEST(ResourceBoundsTest, HugeCountsInEveryRecordFailWithoutLargeAllocations) {
  const auto landblock_info = [](const Bytes& b) {
    return outcome(landblock::LandblockInfo::unpack(b));
  };
  const auto smart_vec = [](const Bytes& b) {
    Cursor cursor(b);
    return outcome(read_smart_vec(cursor));
  };
  // A GfxObj header up to its vertex count (vertex_type 1), no surfaces.
  const auto gfx_head = [](ByteWriter& w, std::uint32_t flags, std::uint32_t vertices) {
    w.u32(0x01000001), w.u32(flags), w.u8(0), w.u32(1), w.u32(vertices);
  };
  // A SetupModel with no parts up to the placement count.
  const auto model_head = [](ByteWriter& w) {
    w.u32(0x02000001), w.u32(0), w.u32(0), w.u32(0), w.u32(0);
  };
  // A Region up to and including parts_mask, with empty GameTime lists.
  const auto region_head = [](ByteWriter& w, std::uint32_t parts_mask) {
    // The first line holds 12 header bytes, an empty name, 32 bytes of settings and 1024 of
    // heights; the second holds a GameTime whose name and three lists are empty.
    w.zeros(12), w.u16(0), w.zeros(2), w.zeros(32), w.zeros(256 * 4);
    w.u64(0), w.zeros(12), w.u16(0), w.zeros(2), w.u32(0), w.u32(0), w.u32(0);
    w.u32(parts_mask);
  };
  const Case cases[] = {
      // The heads below, completed with empty lists, decode: each hostile case
      // differs from a valid record only in its count.
      {"Region head",
       bytes_of([&](ByteWriter& w) { region_head(w, 0), w.u32(0), w.zeros(8), w.zeros(16); }),
       unpack<file_type::Region>, ""},
      {"SetupModel head",
       bytes_of([&](ByteWriter& w) { model_head(w), w.zeros(12 + 16 + 32 + 4 + 20); }),
       unpack<file_type::SetupModel>, ""},
      {"GfxObj head", bytes_of([&](ByteWriter& w) { gfx_head(w, 0, 0), w.zeros(12); }),
       unpack<file_type::GfxObj>, ""},
      {"smart vec count near 2^30",
       {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8},
       smart_vec,
       std::string(kShort)},
      {"LandblockInfo objects",
       bytes_of([](ByteWriter& w) { w.u32(1), w.u32(0), w.u32(0xFFFFFFFF), w.zeros(40); }),
       landblock_info, std::string(kBinReadShort)},
      {"LandblockInfo buildings", bytes_of([](ByteWriter& w) {
         // This count is 16 bits wide, so 65535 is the largest claim it can make.
         w.u32(1), w.u32(0), w.u32(0), w.u16(0xFFFF), w.u16(0), w.zeros(40);
       }),
       landblock_info, std::string(kBinReadShort)},
      {"LandblockInfo portals", bytes_of([](ByteWriter& w) {
         // One building, complete up to its portal count: id, 28-byte frame and one more word.
         w.u32(1), w.u32(0), w.u32(0), w.u16(1), w.u16(0);
         w.u32(0x01000001), w.zeros(28), w.u32(0), w.u32(0xFFFFFFFF), w.zeros(8);
       }),
       landblock_info, std::string(kBinReadShort)},
      {"LandblockInfo stab list", bytes_of([](ByteWriter& w) {
         w.u32(1), w.u32(0), w.u32(0), w.u16(1), w.u16(0);
         // 0xFFFF stabs claim 131070 bytes, yet the input ends right after the count.
         w.u32(0x01000001), w.zeros(28), w.u32(0), w.u32(1), w.u16(0), w.u16(0), w.u16(0),
             w.u16(0xFFFF);
       }),
       landblock_info, std::string(kBinReadShort)},
      {"LandblockInfo restrictions", bytes_of([](ByteWriter& w) {
         // There are no buildings and the pack mask is 1, so the next 16 bits are read as the
         // restriction count.
         w.u32(1), w.u32(0), w.u32(0), w.u16(0), w.u16(1), w.u16(0xFFFF), w.u16(0);
       }),
       landblock_info, std::string(kBinReadShort)},
      {"Region terrain types",
       bytes_of([&](ByteWriter& w) { region_head(w, 0), w.u32(0xFFFFFFFF), w.zeros(8); }),
       unpack<file_type::Region>, std::string(kShort)},
      {"Region scene ids", bytes_of([&](ByteWriter& w) {
         // 0x40000000 ids of 4 bytes make exactly 2^32, a product that would wrap to 0 in 32-bit
         // arithmetic and look small enough to fit.
         region_head(w, 0x2), w.u32(1), w.u32(0), w.u32(0x40000000), w.zeros(8);
       }),
       unpack<file_type::Region>, std::string(kShort)},
      {"Region sky entries", bytes_of([&](ByteWriter& w) {
         // Mask 0x10 selects the sky part, and a single day group with an empty name leads to the
         // count.
         region_head(w, 0x10), w.u64(0), w.u64(0), w.u32(1), w.u32(0), w.u16(0), w.zeros(2),
             w.u32(0x7FFFFFFF);
       }),
       unpack<file_type::Region>, std::string(kShort)},
      {"Scene objects",
       bytes_of([](ByteWriter& w) { w.u32(0x12000001), w.u32(0xFFFFFFFF), w.zeros(76); }),
       unpack<file_type::Scene>, std::string(kShort)},
      {"SetupModel parts",
       bytes_of([](ByteWriter& w) { w.u32(0x02000001), w.u32(0), w.u32(0xFFFFFFFF), w.zeros(16); }),
       unpack<file_type::SetupModel>, std::string(kShort)},
      {"SetupModel placements",
       bytes_of([&](ByteWriter& w) { model_head(w), w.u32(0x7FFFFFFF), w.zeros(16); }),
       unpack<file_type::SetupModel>, std::string(kShort)},
      {"SetupModel hooks", bytes_of([&](ByteWriter& w) {
         // One placement is declared so that its hook count is reached.
         model_head(w), w.u32(1), w.u32(0), w.u32(0xFFFFFFFF), w.zeros(16);
       }),
       unpack<file_type::SetupModel>, std::string(kShort)},
      {"GfxObj vertices", bytes_of([&](ByteWriter& w) { gfx_head(w, 0, 0xFFFFFFFF), w.zeros(32); }),
       unpack<file_type::GfxObj>, std::string(kShort)},
      {"GfxObj polygons", bytes_of([&](ByteWriter& w) {
         gfx_head(w, 1, 0), w.u8(0xFF), w.u8(0xFF), w.u16(0xFFFF), w.zeros(16);
       }),
       unpack<file_type::GfxObj>, std::string(kShort)},
      {"GfxObj leaf polygons", bytes_of([&](ByteWriter& w) {
         // The polygon list is empty, and the tree is a single leaf whose 16-byte sphere comes
         // just before its polygon count.
         gfx_head(w, 1, 0), w.u8(0);
         w.u32(physics::kLeafWord), w.u32(0), w.u32(0), w.zeros(16), w.u32(0xFFFFFFFF), w.zeros(16);
       }),
       unpack<file_type::GfxObj>, std::string(kShort)},
      {"GfxObj portal polys", bytes_of([&](ByteWriter& w) {
         gfx_head(w, 2, 0), w.zeros(12), w.u8(0);
         w.u32(physics::kPortalWord), w.zeros(16);
         // In this tree a leaf is its type word and one more word, without the sphere and polygon
         // list of the leaf in the previous case. Two of them fill both children, so the reader
         // gets back to the portal node's own sphere and counts.
         w.u32(physics::kLeafWord), w.u32(0), w.u32(physics::kLeafWord), w.u32(0);
         w.zeros(16), w.u32(0), w.u32(0xFFFFFFFF), w.zeros(16);
       }),
       unpack<file_type::GfxObj>, std::string(kShort)},
  };
  for (const Case& c : cases) expect_bounded(c);
}

TEST(ResourceBoundsTest, HugeDeclaredSizeReservesOnlyWhatTheSourceCanProduce) {
  // The first four bytes are the declared size, and only four bytes of compressed data follow.
  const Bytes tiny = {0xFF, 0xFF, 0xFF, 0xFF, 0x40, 'q', 0x01, 0x0F};
  Bytes big_source = dat_writer::compress_lrs(Bytes(20000, 'z'));
  ASSERT_TRUE(dat_writer::patch_u32(big_source, 0, 0xFFFFFFFF));
  for (const Bytes& payload : {tiny, big_source}) {
    SCOPED_TRACE(payload.size());
    // The guard starts after the trace is set, so the trace's text is not counted.
    AllocationGuard guard;
    const Bytes out = decompress_lrs(payload);
    // For the 8-byte input this allows a request of 9 * 8 + 64 = 136 bytes, and the next line an
    // output of 34: 4 source bytes at 8.5 each.
    EXPECT_LE(guard.largest(), 9 * payload.size() + 64);
    EXPECT_LE(out.size(), (payload.size() - 4) * 17 / 2);
  }
}

// 1 MiB of "BPIn" internal nodes nested through their positive child: read
// recursively, each level would need a stack frame.
Bytes deep_gfx_obj(bool closed) {
  ByteWriter w;
  w.u32(0x01000DEE), w.u32(file_type::GfxObj::kHasPolygonsA), w.u8(0), w.u32(1), w.u32(0), w.u8(0);
  // A node is a 4-byte type word and 16 more bytes, so 1048576 / 20 gives 52428 levels.
  const std::size_t depth = (1u << 20) / 20;
  for (std::size_t i = 0; i < depth; ++i) w.u32(type_word("BPIn")), w.zeros(16);
  // Without a leaf, the innermost node is still waiting for its child when the input ends.
  if (!closed) return std::move(w).take();
  w.u32(physics::kLeafWord), w.u32(0), w.u32(0), w.zeros(16), w.u32(0);
  // A node's sphere comes after its children, so the reader has to remember all 52428 open nodes
  // and return to each once the leaf is read.
  w.zeros(16 * depth);  // the internal nodes' spheres, innermost first
  w.zeros(12);          // ref_point
  return std::move(w).take();
}

TEST(ResourceBoundsTest, DeepBspTreeNeedsNoRecursion) {
  const Case cases[] = {
      {"closed by a leaf", deep_gfx_obj(true), unpack<file_type::GfxObj>, ""},
      {"cut short", deep_gfx_obj(false), unpack<file_type::GfxObj>, std::string(kShort)},
  };
  // The decoded object is also destroyed within the case, so freeing it must cope with the same
  // depth as reading it.
  for (const Case& c : cases) expect_bounded(c);
}

// ---- archives ---------------------------------------------------------------

class ArchiveBoundsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test binaries that run at the same time from writing to one file.
    path_ = fs::temp_directory_path() / ("resource_bounds_" + std::to_string(::getpid()) + ".dat");
  }
  void TearDown() override { fs::remove(path_); }

  // Opens the archive and fetches every listed id; the first failure is the outcome.
  Outcome open_and_fetch_all(const Bytes& bytes) {
    {
      // The stream is a temporary that closes at the end of this statement, so the bytes are
      // written out before the archive is opened. Truncating drops what a longer earlier case left
      // behind.
      std::ofstream(path_, std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    }
    const auto db = DatDatabase::open(path_.string());
    if (!db) return outcome(db);
    // Damage may surface on opening or only when a record is read, so both steps are tried. The
    // ids come from the archive's own directory, which means a damaged entry is fetched as it
    // stands.
    for (const auto& [id, entry] : db->directory()) {
      const auto got = db->get_file(id);
      if (!got) return outcome(got);
    }
    return {true, ""};
  }

  fs::path path_;
};

TEST_F(ArchiveBoundsTest, DamagedArchivesFailWithoutLargeAllocationsOrEndlessLoops) {
  std::map<std::uint32_t, Bytes> records;
  for (std::uint32_t id = 1; id <= 70; ++id) records[id] = Bytes(40, static_cast<std::uint8_t>(id));
  // A compressed record whose declared size claims 4 GiB.
  Bytes packed = dat_writer::compress_lrs(Bytes(100, 'p'));
  // The declared size is the first word of a compressed record, hence offset 0.
  ASSERT_TRUE(dat_writer::patch_u32(packed, 0, 0xFFFFFFFF));

  struct Damage {
    std::string name;
    // A false result stops the test, so an archive that was not damaged is never measured as if it
    // were.
    std::function<bool(dat_writer::ArchiveImage&, const dat_writer::ArchiveLayout&)> apply;
    std::string error;
  };
  // Where an address follows, the expected text stops at "0x", because expect_bounded() compares
  // only the start.
  const Damage damages[] = {
      {"4 GiB size in a directory entry",
       [](auto& a, const auto& l) { return dat_writer::set_entry_size(a.bytes, l, 1, 0xFFFFFFF0); },
       "IO error: failed to fill whole buffer"},
      {"entry count 2^32 - 1",
       [](auto& a, const auto& l) {
         return dat_writer::set_node_entry_count(a.bytes, l, 0, 0xFFFFFFFF);
       },
       "Binary read error: failed to fill whole buffer"},
      {"directory cycle",
       [](auto& a, const auto& l) { return dat_writer::link_last_node_to_root(a.bytes, l); },
       "Corruption detected: directory node at 0x"},
      {"block size 4", [](auto& a, const auto&) { return dat_writer::set_block_size(a.bytes, 4); },
       "Corruption detected: block size 4"},
  };
  for (const Damage& damage : damages) {
    // A fresh archive is built each time, so the damage of one case is not carried into the next.
    auto image = dat_writer::build_archive(records, {.block_size = 64});
    ASSERT_TRUE(image);
    ASSERT_TRUE(damage.apply(*image, image->layout)) << damage.name;
    expect_bounded({damage.name, image->bytes,
                    [this](const Bytes& b) { return open_and_fetch_all(b); }, damage.error});
  }

  // A chain whose second block links back to its first, and a record whose
  // compressed payload declares 4 GiB (which still decodes, to its few bytes).
  auto writer = dat_writer::ArchiveWriter::in_memory({.block_size = 64});
  ASSERT_TRUE(writer);
  // 300 bytes cannot fit in one block of 64, so the record gets a chain with a second block whose
  // link can be changed.
  const auto looped = writer->add(1, Bytes(300, 'L'));
  ASSERT_TRUE(looped);
  // finish() comes before the bytes are taken, since it yields the layout that set_chain_link()
  // needs to find the link.
  auto layout = writer->finish();
  ASSERT_TRUE(layout);
  Bytes bytes = std::move(*writer).take_bytes();
  ASSERT_TRUE(dat_writer::set_chain_link(bytes, *layout, *looped, 1, looped->offset));
  expect_bounded({"self-linked block chain", bytes,
                  [this](const Bytes& b) { return open_and_fetch_all(b); },
                  "Corruption detected: block chain at 0x"});

  writer = dat_writer::ArchiveWriter::in_memory({.block_size = 64});
  ASSERT_TRUE(writer);
  const auto stored = writer->add(2, packed);
  ASSERT_TRUE(stored);
  // Id 3 shares the offset and size of id 2 and carries the compressed flag, so the payload is
  // stored once and fetching id 3 goes through decompression with the 4 GiB claim.
  writer->add_entry(
      {.bit_flags = kCompressedFlag, .id = 3, .offset = stored->offset, .size = stored->size});
  ASSERT_TRUE(writer->finish());
  expect_bounded({"declared size of 4 GiB", std::move(*writer).take_bytes(),
                  [this](const Bytes& b) { return open_and_fetch_all(b); }, ""});
}

}  // namespace
}  // namespace stavemoor::dat
