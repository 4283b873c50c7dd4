/*
 * Tests the variable-width integer used as a list count, and the lists of 32-bit values that
 * follow such a count. Integers are decoded from literal bytes and also written and read back,
 * with the cursor position showing how many bytes were taken. The list cases then check that a
 * count larger than the remaining data ends in an error.
 */
#include "stavemoor/dat/smart_vec.h"

#include <gtest/gtest.h>

#include <vector>

#include "stavemoor_dat_writer/byte_writer.h"
#include "stavemoor_dat_writer/smart_vec_encoder.h"

namespace stavemoor::dat {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(CompressedU32Test, DecodesEachWidth) {
  struct Case {
    Bytes bytes;
    std::uint32_t value;
    std::uint64_t consumed;
  };
  // The top bits of the first byte choose the width: 0 means one byte, 10 means two and 11 means
  // four. In the two-byte form the first byte holds the high bits, so 80 80 is 128 and BF FF is
  // 16383.
  const Case cases[] = {
      {{0x00}, 0, 1},
      {{0x7F, 0xEE}, 127, 1},
      {{0x80, 0x80}, 128, 2},
      {{0xBF, 0xFF}, 16383, 2},
      {{0xC0, 0x01, 0x02, 0x03}, 0x00010302, 4},  // b1 in bits 16-23, then the u16 0x0302
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xEE}, kMaxCompressedU32, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    Cursor cursor(c.bytes);
    auto value = read_compressed_u32(cursor);
    ASSERT_TRUE(value) << value.error().message();
    EXPECT_EQ(*value, c.value);
    EXPECT_EQ(cursor.position(), c.consumed);
  }
}

TEST(CompressedU32Test, MissingBytesAreEndOfData) {
  // The last case has one byte of the final two-byte part, so a partly present value must fail as
  // well.
  const Bytes cases[] = {{}, {0x80}, {0xC0}, {0xC0, 0x01}, {0xC0, 0x01, 0x02}};
  for (const Bytes& bytes : cases) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    Cursor cursor(bytes);
    auto value = read_compressed_u32(cursor);
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error().kind(), DecodeErrorKind::kEndOfData);
    EXPECT_EQ(value.error().message(), "failed to fill whole buffer");
  }
}

TEST(CompressedU32Test, EncoderWritesTheShortestFormAndRejectsWideValues) {
  // The values sit on both sides of each width change: 127 and 128, then 16383 and 16384.
  const std::pair<std::uint32_t, std::size_t> cases[] = {
      {0, 1}, {127, 1}, {128, 2}, {16383, 2}, {16384, 4}, {0x00010302, 4}, {kMaxCompressedU32, 4}};
  for (const auto& [value, size] : cases) {
    SCOPED_TRACE(value);
    dat_writer::ByteWriter out;
    ASSERT_TRUE(dat_writer::write_compressed_u32(out, value));
    EXPECT_EQ(out.size(), size);
    Cursor cursor(out.data());
    EXPECT_EQ(read_compressed_u32(cursor).value(), value);
  }
  dat_writer::ByteWriter out;
  EXPECT_FALSE(dat_writer::write_compressed_u32(out, kMaxCompressedU32 + 1));
  // A rejected value must leave the output untouched, with no partial prefix.
  EXPECT_EQ(out.size(), 0u);
}

TEST(SmartVecTest, ReadsCountThenValues) {
  const Bytes empty{0x00, 0xEE};
  Cursor c0(empty);
  EXPECT_TRUE(read_smart_vec(c0).value().empty());
  EXPECT_EQ(c0.position(), 1u);

  dat_writer::ByteWriter out;
  const std::vector<std::uint32_t> values(200, 0x01000042);  // a 2-byte count
  ASSERT_TRUE(dat_writer::write_smart_vec(out, values));
  EXPECT_EQ(out.size(), 2 + 4 * values.size());
  Cursor c1(out.data());
  EXPECT_EQ(read_smart_vec(c1).value(), values);
}

TEST(SmartVecTest, CountBeyondTheBytesIsEndOfData) {
  // A count near 2^30 with a handful of bytes left must not reserve for the count.
  const Bytes cases[] = {
      {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8},
      {0x02, 1, 2, 3, 4, 5, 6, 7},
  };
  for (const Bytes& bytes : cases) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    Cursor cursor(bytes);
    auto list = read_smart_vec(cursor);
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().kind(), DecodeErrorKind::kEndOfData);
    EXPECT_EQ(list.error().message(), "failed to fill whole buffer");
  }
}

}  // namespace
}  // namespace stavemoor::dat
