/*
 * Checks the decoders for a landblock's terrain record and its info record against bytes produced
 * by the matching encoders. Sample builders supply the records, and the tests compare what comes
 * back or first damage the bytes by cutting, patching or appending. Failures are judged by error
 * kind, message and context lines, which run from the innermost field out to the record. Several
 * tests hold offsets into the encoded form of sample_info(), so a change to that sample shifts
 * them.
 */
#include "stavemoor/dat/landblock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode_test_util.h"
#include "stavemoor_dat_writer/byte_writer.h"
#include "stavemoor_dat_writer/landblock_encoder.h"

namespace stavemoor::dat::landblock {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::context_lines;
using testing::in;
using testing::prefix;

// Seven consecutive values make a swapped or skipped float visible: frame(1) has origin 1, 2, 3
// and orientation 4, 5, 6, 7.
Frame frame(float base) {
  return Frame{{base, base + 1, base + 2}, {base + 3, base + 4, base + 5, base + 6}};
}

CellLandblock sample_cell() {
  CellLandblock lb;
  lb.id = 0xA9B4FFFF;
  lb.has_objects = 1;
  for (int i = 0; i < kVertexCount; ++i) {
    // 257 is 0x0101, so each step lowers both bytes by one: 0xF87F, 0xF77E, down to 0xA82F at i =
    // 80. The heights end at 80 * 3 = 240, which still fits a byte.
    lb.terrain[i] = static_cast<std::uint16_t>(0xF87F - i * 257);
    lb.height[i] = static_cast<std::uint8_t>(i * 3);
  }
  return lb;
}

// Two objects, two buildings (portals with odd and even stab counts), restrictions.
LandblockInfo sample_info() {
  LandblockInfo info;
  info.id = 0xA9B4FFFE;
  info.num_cells = 7;
  info.objects = {{0x01000001, frame(1)}, {0x02000002, frame(10)}};
  info.pack_mask = kPackMaskRestrictions;
  info.buildings = {
      {0x01000100, frame(20), 3, {{1, 0x100, 2, {5, 6, 7}}, {3, 0x101, 4, {8, 9}}}},
      {0x01000200, frame(30), 0, {}},
  };
  info.restriction_tables = RestrictionTable{4, {{0xA9B40001, 0x7}, {0xA9B40002, 0x9}}};
  return info;
}

Bytes encoded(const LandblockInfo& info) {
  auto bytes = dat_writer::encode(info);
  // A helper that returns a value cannot use ASSERT, so a refused encode is recorded here and the
  // caller carries on with empty bytes.
  EXPECT_TRUE(bytes) << bytes.error().message();
  return bytes.value_or(Bytes{});
}

TEST(CellLandblockTest, RoundTripsAndIgnoresExtraBytes) {
  const CellLandblock lb = sample_cell();
  Bytes bytes = dat_writer::encode(lb);
  ASSERT_EQ(bytes.size(), kCellLandblockSize);
  EXPECT_EQ(CellLandblock::unpack(bytes).value(), lb);
  // Vertex (x = 2, y = 5) is entry 23, x-major.
  EXPECT_EQ(bytes[8 + 2 * 23], lb.terrain[2 * 9 + 5] & 0xFF);
  bytes.insert(bytes.end(), {0xDE, 0xAD});
  EXPECT_EQ(CellLandblock::unpack(bytes).value(), lb);
}

TEST(CellLandblockTest, PaddingByteNeedNotBePresent) {
  const Bytes bytes = dat_writer::encode(sample_cell());
  EXPECT_EQ(CellLandblock::unpack(prefix(bytes, 251)).value(), sample_cell());

  // The fields take 4 + 4 + 81 * 2 + 81 = 251 bytes, so one byte less cuts the last height.
  auto cut = CellLandblock::unpack(prefix(bytes, 250));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind(), DatError::Kind::kBinRead);
  EXPECT_EQ(cut.error().to_string().rfind("Binary read error: not enough bytes in reader", 0), 0u);
  EXPECT_EQ(context_lines(*cut.error().decode_error()),
            std::vector<std::string>{in("height", "CellLandblock")});
}

TEST(CellLandblockTest, EveryShorterRecordFailsInTheFieldItCuts) {
  const Bytes bytes = dat_writer::encode(sample_cell());
  for (std::size_t n = 0; n < 251; ++n) {
    SCOPED_TRACE(n);
    auto cut = CellLandblock::unpack(prefix(bytes, n));
    ASSERT_FALSE(cut);
    const DecodeError& e = *cut.error().decode_error();
    // Terrain ends at 8 + 81 * 2 = 170. A cut in the heights gives a different message from a cut
    // in the earlier fields.
    const bool in_heights = n >= 170;
    EXPECT_EQ(e.message(),
              in_heights ? "not enough bytes in reader" : "failed to fill whole buffer");
    const char* field = n < 4 ? "id" : n < 8 ? "has_objects" : n < 170 ? "terrain" : "height";
    EXPECT_EQ(context_lines(e), std::vector<std::string>{in(field, "CellLandblock")});
  }
}

TEST(LandblockInfoTest, RoundTripsByteForByte) {
  LandblockInfo without = sample_info();
  without.pack_mask = 0;
  without.restriction_tables.reset();
  LandblockInfo empty;
  empty.id = 0x0101FFFE;
  for (const LandblockInfo& info : {sample_info(), without, empty}) {
    const Bytes bytes = encoded(info);
    auto decoded = LandblockInfo::unpack(bytes);
    ASSERT_TRUE(decoded) << decoded.error().to_string();
    EXPECT_EQ(*decoded, info);
    EXPECT_EQ(encoded(*decoded), bytes);
  }
}

TEST(LandblockInfoTest, PortalPaddingKeepsFourByteMultiples) {
  LandblockInfo info;
  info.buildings = {{0x01000100, frame(0), 0, {}}};
  const std::size_t base = encoded(info).size();
  // A portal takes 8 bytes plus 2 per stab, rounded up to a multiple of 4: three stabs need 14 and
  // occupy 16.
  for (auto [stabs, size] : {std::pair{3, 16u}, {2, 12u}, {0, 8u}}) {
    SCOPED_TRACE(stabs);
    info.buildings[0].portals = {{1, 2, 3, std::vector<std::uint16_t>(stabs, 0x55)}};
    EXPECT_EQ(encoded(info).size(), base + size);
  }
}

TEST(LandblockInfoTest, MissingFinalPortalPaddingIsNotAFailure) {
  LandblockInfo info;
  info.buildings = {{0x01000100, frame(0), 0, {{1, 2, 3, {4}}}}};
  // One stab makes the portal 10 bytes long, so the last two bytes are padding and no field
  // follows them.
  const Bytes bytes = encoded(info);
  EXPECT_EQ(LandblockInfo::unpack(prefix(bytes, bytes.size() - 2)).value(), info);
}

TEST(LandblockInfoTest, RestrictionTableOnlyWhenPackMaskBitZeroIsSet) {
  LandblockInfo info;
  Bytes bytes = encoded(info);
  // These bytes would read as a table holding key 1 and value 2, but with bit 0 clear they are
  // just trailing data.
  bytes.insert(bytes.end(), {1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0});
  EXPECT_FALSE(LandblockInfo::unpack(bytes).value().restriction_tables.has_value());

  // Bit 1 is set as well and must not hide the table. An empty table is 4 bytes, so the cut below
  // removes it whole.
  info.pack_mask = 0x0003;
  info.restriction_tables = RestrictionTable{};
  bytes = encoded(info);
  auto cut = LandblockInfo::unpack(prefix(bytes, bytes.size() - 4));
  ASSERT_FALSE(cut);
  EXPECT_EQ(context_lines(*cut.error().decode_error()),
            (std::vector<std::string>{in("count", "RestrictionTable"),
                                      in("restriction_tables", "LandblockInfo")}));
}

TEST(LandblockInfoTest, RepeatedRestrictionKeyKeepsTheLaterValue) {
  LandblockInfo info;
  info.pack_mask = kPackMaskRestrictions;
  info.restriction_tables = RestrictionTable{};
  Bytes bytes = encoded(info);
  // Drops the empty table's count and bucket size to make room for a hand-written table, because
  // the map in RestrictionTable cannot hold a repeated key.
  bytes.resize(bytes.size() - 4);
  dat_writer::ByteWriter tail;
  tail.u16(3);
  tail.u16(8);
  for (auto [key, value] : {std::pair{5u, 1u}, {6u, 4u}, {5u, 2u}}) {
    tail.u32(key);
    tail.u32(value);
  }
  bytes.insert(bytes.end(), tail.data().begin(), tail.data().end());
  const auto tables = LandblockInfo::unpack(bytes).value().restriction_tables;
  ASSERT_TRUE(tables);
  EXPECT_EQ(tables->bucket_size, 8);
  EXPECT_EQ(tables->tables, (std::unordered_map<std::uint32_t, std::uint32_t>{{5, 2}, {6, 4}}));
}

TEST(LandblockInfoTest, EveryTruncationFailsCleanly) {
  // The sample ends in restriction entries rather than portal padding, so even the loss of its
  // last byte is a failure.
  const Bytes bytes = encoded(sample_info());
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    SCOPED_TRACE(n);
    auto cut = LandblockInfo::unpack(prefix(bytes, n));
    ASSERT_FALSE(cut);
    ASSERT_EQ(cut.error().kind(), DatError::Kind::kBinRead);
    EXPECT_EQ(cut.error().decode_error()->kind(), DecodeErrorKind::kEndOfData);
    EXPECT_EQ(cut.error().decode_error()->message(), "failed to fill whole buffer");
  }
}

TEST(LandblockInfoTest, ContextLinesNameEveryEnclosingRecord) {
  // Layout of sample_info(): 12-byte header, objects at 12 and 44, counts at 76,
  // first building at 80 (portals at 120 and 136), second at 148, restrictions at 188.
  struct Case {
    std::size_t cut;
    std::vector<std::string> lines;
  };
  // Cut 66 falls in the second object's orientation, which starts at 60 and has its first float
  // complete at 64. At 134 the first portal lacks only its padding, so the error names the next
  // portal's flags. At 200 one of the two restriction entries is whole.
  const Case cases[] = {
      {0, {in("id", "LandblockInfo")}},
      {66,
       {in("x", "Quaternion"), in("orientation", "Frame"), in("frame", "Stab"),
        in("objects", "LandblockInfo")}},
      {77, {in("num_buildings", "LandblockInfo")}},
      {90,
       {in("y", "Vector3"), in("origin", "Frame"), in("frame", "BuildInfo"),
        in("buildings", "LandblockInfo")}},
      {130,
       {in("stab_list", "PortalInternal"), in("portals", "BuildInfo"),
        in("buildings", "LandblockInfo")}},
      {134,
       {in("flags", "PortalInternal"), in("portals", "BuildInfo"),
        in("buildings", "LandblockInfo")}},
      {184, {in("num_portals", "BuildInfo"), in("buildings", "LandblockInfo")}},
      {190, {in("_bucket_size", "RestrictionTable"), in("restriction_tables", "LandblockInfo")}},
      {200, {in("tables", "RestrictionTable"), in("restriction_tables", "LandblockInfo")}},
  };
  const Bytes bytes = encoded(sample_info());
  ASSERT_EQ(bytes.size(), 208u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cut);
    auto cut = LandblockInfo::unpack(prefix(bytes, c.cut));
    ASSERT_FALSE(cut);
    EXPECT_EQ(context_lines(*cut.error().decode_error()), c.lines);
  }
}

TEST(LandblockInfoTest, CorruptCountsEndInEndOfData) {
  // Offsets of the u32 counts in sample_info()'s bytes.
  struct Case {
    std::size_t at;
    std::uint32_t value;
    std::string list_line;
  };
  // With 3 portals claimed at 116, the third is read from the second building at 148. The upper
  // half of that building's first origin float, 30.0, then serves as a stab count of 0x41F0, or
  // 16880, far beyond the bytes that remain.
  const Case cases[] = {
      {8, UINT32_MAX, in("objects", "LandblockInfo")},
      {116, UINT32_MAX, in("buildings", "LandblockInfo")},
      {116, 3, in("buildings", "LandblockInfo")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    Bytes bytes = encoded(sample_info());
    testing::patch_u32(bytes, c.at, c.value);
    auto result = LandblockInfo::unpack(bytes);
    ASSERT_FALSE(result);
    const DecodeError& e = *result.error().decode_error();
    EXPECT_EQ(e.kind(), DecodeErrorKind::kEndOfData);
    // Only the outermost line is compared, since the inner ones depend on where the misread runs
    // out.
    EXPECT_EQ(context_lines(e).back(), c.list_line);
  }
}

}  // namespace
}  // namespace stavemoor::dat::landblock
