/*
 * Feeds hand-built bytes to the length-prefixed string reader, the cursor's alignment and the list
 * readers, then checks the string writer by reading its output back. The bytes come from literal
 * vectors or a ByteWriter, and a Cursor over them goes to the function under test. Results hold a
 * value or an error, so the failing cases look at the error's kind or message and, where it
 * matters, at the cursor's position. The expected bytes and offsets are spelled out, so a change
 * in the encoding shows here even if reader and writer change together.
 */
#include "utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stavemoor_dat_writer/byte_writer.h"
#include "stavemoor_dat_writer/pstring_encoder.h"

namespace stavemoor::dat {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A width-2 pstring holding `text`.
Bytes pstring16(const Bytes& text) {
  // The cast would wrap at 65536 bytes, so `text` has to stay shorter than that. One byte E9
  // becomes 01 00 E9.
  dat_writer::ByteWriter w;
  w.u16(static_cast<std::uint16_t>(text.size()));
  w.bytes(text);
  return std::move(w).take();
}

TEST(ReadPStringTest, DecodesByLeadingMarker) {
  struct Case {
    const char* name;
    Bytes text;
    std::string expected;
  };
  // The leading bytes choose the decoding: EF BB BF is UTF-8, FF FE little-endian UTF-16, FE FF
  // big-endian UTF-16, and anything else Windows-1252. Damaged text is no error but yields U+FFFD.
  // E2 82 41 gives one replacement for the cut sequence and then A, while F0 80 80 gives three,
  // because 80 cannot follow F0 and each byte is then replaced alone.
  const Case cases[] = {
      {"empty", {}, ""},
      {"single byte is windows-1252", {0xE9}, "\u00E9"},
      {"windows-1252 high table", {0x80, 0x9F, 0x81, 0x41}, "\u20AC\u0178\u0081A"},
      {"two bytes EF BB are not a marker", {0xEF, 0xBB}, "\u00EF\u00BB"},
      {"utf-8 marker", {0xEF, 0xBB, 0xBF, 'h', 0xC3, 0xA9}, "h\u00E9"},
      {"utf-8 marker twice keeps the second", {0xEF, 0xBB, 0xBF, 0xEF, 0xBB, 0xBF}, "\uFEFF"},
      {"utf-8 truncated sequence", {0xEF, 0xBB, 0xBF, 0xE2, 0x82, 0x41}, "\uFFFDA"},
      {"utf-8 bad second byte of F0",
       {0xEF, 0xBB, 0xBF, 0xF0, 0x80, 0x80, 0x41},
       "\uFFFD\uFFFD\uFFFDA"},
      {"utf-8 encoded surrogate", {0xEF, 0xBB, 0xBF, 0xED, 0xA0, 0x80}, "\uFFFD\uFFFD\uFFFD"},
      {"utf-8 cut at the end", {0xEF, 0xBB, 0xBF, 'a', 0xF0, 0x9F, 0x98}, "a\uFFFD"},
      {"utf-8 stray continuation", {0xEF, 0xBB, 0xBF, 0x80, 0xFF}, "\uFFFD\uFFFD"},
      {"utf-16le", {0xFF, 0xFE, 0x41, 0x00}, "A"},
      {"utf-16le marker only", {0xFF, 0xFE}, ""},
      {"utf-16le surrogate pair", {0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE}, "\U0001F600"},
      {"utf-16le unpaired lead", {0xFF, 0xFE, 0x00, 0xD8, 0x41, 0x00}, "\uFFFDA"},
      {"utf-16le lead then lead",
       {0xFF, 0xFE, 0x00, 0xD8, 0x3D, 0xD8, 0x00, 0xDE},
       "\uFFFD\U0001F600"},
      {"utf-16le unpaired trail", {0xFF, 0xFE, 0x00, 0xDC, 0x42, 0x00}, "\uFFFDB"},
      {"utf-16le odd trailing byte", {0xFF, 0xFE, 0x41, 0x00, 0x42}, "A\uFFFD"},
      {"utf-16le lead and odd byte give one replacement", {0xFF, 0xFE, 0x00, 0xD8, 0x42}, "\uFFFD"},
      {"utf-16be", {0xFE, 0xFF, 0x00, 0x41, 0xD8, 0x3D, 0xDE, 0x00}, "A\U0001F600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = pstring16(c.text);
    Cursor cursor(bytes);
    auto text = read_pstring(cursor, 2);
    ASSERT_TRUE(text) << text.error().to_string();
    EXPECT_EQ(*text, c.expected);
    // Even damaged text has to be consumed to its full length, or the next field of a record would
    // be read from the wrong offset.
    EXPECT_EQ(cursor.position(), bytes.size());
  }
}

TEST(ReadPStringTest, LengthWidths) {
  // The X lies beyond the length of 1 and must not enter the text.
  const Bytes one{0x01, 'a', 'X'};
  Cursor c1(one);
  EXPECT_EQ(read_pstring(c1, 1).value(), "a");
  const Bytes four{0x02, 0, 0, 0, 'a', 'b'};
  Cursor c4(four);
  EXPECT_EQ(read_pstring(c4, 4).value(), "ab");
  EXPECT_EQ(c4.position(), 6u);
}

TEST(ReadPStringTest, UnsupportedWidthFailsAtItsStartConsumingNothing) {
  const Bytes bytes(40);
  Cursor c(bytes);
  // Position 28 is the 0x1c in the message. Starting away from zero shows that the error names
  // where the field begins.
  ASSERT_TRUE(c.skip(28));
  auto text = read_pstring(c, 3);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().kind(), DecodeErrorKind::kAssertion);
  EXPECT_EQ(text.error().message(), "Unsupported PString length size at 0x1c");
  EXPECT_EQ(c.position(), 28u);
}

TEST(ReadPStringTest, ShortTextIsEndOfData) {
  // The length promises five bytes and three follow.
  const Bytes bytes{0x05, 0x00, 'a', 'b', 'c'};
  Cursor c(bytes);
  auto text = read_pstring(c, 2);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().kind(), DecodeErrorKind::kEndOfData);
  EXPECT_EQ(text.error().message(), "failed to fill whole buffer");
}

TEST(AlignTest, AfterPStringCountsFromTheRecordStart) {
  // Two length bytes and three letters end at 5, which aligns to 8. The zero length at 8 ends at
  // 10 and pads to 12, two past the last byte.
  const Bytes bytes{0x03, 0x00, 'a', 'b', 'c', 0, 0, 0, 0x00, 0x00};
  Cursor c(bytes);
  ASSERT_TRUE(read_pstring(c, 2));
  EXPECT_EQ(c.position(), 5u);
  ASSERT_TRUE(c.align4());
  EXPECT_EQ(c.position(), 8u);
  // An empty text still takes its length and pads to the next multiple of 4.
  EXPECT_EQ(read_pstring16_aligned(c).value(), "");
  EXPECT_EQ(c.position(), 12u);  // past the end is allowed
}

TEST(AlignTest, OverflowingPositionIsAnIoError) {
  Cursor c(Bytes{});
  // Skipping beyond the data succeeds. From 2^64 - 2 the next multiple of four is 2^64, which a
  // 64-bit position cannot hold.
  ASSERT_TRUE(c.skip(UINT64_MAX - 1));
  auto aligned = c.align4();
  ASSERT_FALSE(aligned);
  EXPECT_EQ(aligned.error().kind(), DecodeErrorKind::kIo);
  EXPECT_EQ(aligned.error().message(), "invalid seek to a negative or overflowing position");
}

TEST(ReadListTest, ShortListIsEndOfData) {
  // 81 elements of two bytes need 162 bytes, one more than there are.
  const Bytes bytes(161);
  Cursor c(bytes);
  auto list = read_list(c, 81, 2, [](Cursor& in) { return in.read_u16(); });
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().message(), "failed to fill whole buffer");
}

TEST(ReadListTest, HugeCountFailsWithoutReservingIt) {
  // Reserving 2^32 - 1 elements of 64 bytes would throw; the list must fail on the data.
  struct Big {
    std::uint8_t bytes[64];
  };
  dat_writer::ByteWriter w;
  w.u32(UINT32_MAX);
  // 128 bytes are enough for two elements of the 4294967295 claimed.
  w.zeros(128);
  Cursor c(w.data());
  auto list = read_counted_list(c, sizeof(Big), [](Cursor& in) -> DecodeResult<Big> {
    auto b = in.read_bytes(sizeof(Big));
    if (!b) return std::unexpected(std::move(b).error());
    return Big{};
  });
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().kind(), DecodeErrorKind::kEndOfData);
}

TEST(WritePStringTest, RoundTripsAndPrefersWindows1252) {
  struct Case {
    const char* text;
    Bytes encoded;  // empty: only the round trip is checked
  };
  // U+0081 has no assigned character in Windows-1252 but still travels as the byte 81. EF BB alone
  // stays in Windows-1252, since two bytes do not make the three-byte UTF-8 marker.
  const Case cases[] = {
      {"", {0x00, 0x00}},
      {"\u00E9", {0x01, 0x00, 0xE9}},
      {"\u20AC\u0081", {0x02, 0x00, 0x80, 0x81}},
      {"\u65E5", {0x06, 0x00, 0xEF, 0xBB, 0xBF, 0xE6, 0x97, 0xA5}},
      // Windows-1252 bytes that would read back as a marker go out as UTF-8.
      {"\u00FF\u00FE", {0x07, 0x00, 0xEF, 0xBB, 0xBF, 0xC3, 0xBF, 0xC3, 0xBE}},
      {"\u00FE\u00FFx", {}},
      {"\u00EF\u00BB\u00BFx", {}},
      {"\u00EF\u00BB", {0x02, 0x00, 0xEF, 0xBB}},
      {"\uFEFFa\U0001F600", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    dat_writer::ByteWriter w;
    ASSERT_TRUE(dat_writer::write_pstring16(w, c.text));
    if (!c.encoded.empty()) {
      EXPECT_EQ(w.data(), c.encoded);
    }
    Cursor cursor(w.data());
    EXPECT_EQ(read_pstring(cursor, 2).value(), c.text);
  }
}

TEST(WritePStringTest, RejectsWhatCannotBeWritten) {
  dat_writer::ByteWriter w;
  // C3 opens a two-byte UTF-8 sequence that the text never completes.
  EXPECT_FALSE(dat_writer::write_pstring16(w, "a\xC3"));
  EXPECT_FALSE(dat_writer::write_pstring16(w, std::string(65536, 'a')));
  // Both refusals must leave the writer untouched. The next line then shows that 65535, the
  // largest length a 16-bit prefix holds, is accepted.
  EXPECT_EQ(w.size(), 0u);
  EXPECT_TRUE(dat_writer::write_pstring16(w, std::string(65535, 'a')));
}

}  // namespace
}  // namespace stavemoor::dat
