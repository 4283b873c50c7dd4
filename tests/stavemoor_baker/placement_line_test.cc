// The placement line as written and read back: exact digits, and a reader
// that accepts exactly what the writer produces.
#include "stavemoor/baker/placement_line.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/sample_placement.h"

namespace stavemoor::baker {
namespace {

using scenery_bake::Placement;

using scenery_bake::Placement;

using stavemoor::testing::sample_placement;
// Checks the text form of a placement in both directions. Single numbers come first: format_fixed6
// is held against a small table and then against fmt's own decimal output. The layout of a whole
// line follows, and then the reader is given lines the writer made, lines with one value swapped,
// and misspelt lines. The reader takes a line without its line feed, so these tests cut the last
// character from format_placement_line's result before parsing. The tests share no state, and the
// random ones use fixed seeds.
TEST(FormatFixed6, RoundsTheExactBinaryValueTiesToEven) {
  const float inf = std::numeric_limits<float>::infinity();
  // The float nearest 123.456 is about 123.4560013, so its sixth decimal is a 1: the digits come
  // from the stored value and not from the shortest text that names it. NaN and both infinities
  // have no decimal digits and become null.
  const struct {
    float value;
    std::string_view text;
  } cases[] = {
      {96.0f, "96.000000"},
      {0.1f, "0.100000"},
      {123.456f, "123.456001"},
      {0.0078125f, "0.007812"},  // exact tie, rounds down to even
      {0.0234375f, "0.023438"},  // exact tie, rounds up to even
      {-0.0f, "0.000000"},
      {0.0f, "0.000000"},
      {-1e-7f, "-0.000000"},  // only an exact zero loses its sign
      {-2.5f, "-2.500000"},
      {std::bit_cast<float>(0x00000001u), "0.000000"},
      {std::numeric_limits<float>::max(), "340282346638528859811704183484516925440.000000"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {inf, "null"},
      {-inf, "null"},
  };
  for (const auto& c : cases) {
    // The bit pattern tells -0.0f from 0.0f in a failure message, where a printed float might not.
    SCOPED_TRACE(std::bit_cast<std::uint32_t>(c.value));
    EXPECT_EQ(format_fixed6(c.value), c.text);
  }
}

// The integer fast path against fmt's exact decimal expansion, over every
// exponent (subnormals and the whole numbers past 2^44 included), both signs, the
// mantissas at the edges and a spread of pseudo-random ones.
TEST(FormatFixed6, AgreesWithExactDecimalExpansionAcrossTheFloatRange) {
  // The generator starts from a fixed state and wraps modulo 2^32, which unsigned arithmetic
  // defines, so a failure comes back on the next run.
  std::uint32_t state = 12345;
  auto next = [&] { return state = state * 1664525u + 1013904223u; };
  // Exponent 255 is left out because it holds the infinities and NaNs, which are written as null.
  // Exponent 0 holds zero and the subnormals.
  for (std::uint32_t exponent = 0; exponent < 255; ++exponent) {
    std::vector<std::uint32_t> mantissas{0, 1, 2, 3, 0x400000, 0x7FFFFE, 0x7FFFFF};
    // These are drawn once per exponent and then used with both signs, so a sign error shows on
    // the same magnitudes.
    for (int i = 0; i < 400; ++i) mantissas.push_back(next() & 0x7FFFFF);
    for (std::uint32_t sign : {0u, 1u})
      for (std::uint32_t mantissa : mantissas) {
        // Puts the three fields of a float together: sign in bit 31, exponent from bit 23,
        // mantissa below. Sign 0, exponent 127 and mantissa 0x400000 give 0x3FC00000, which is
        // 1.5.
        const float value = std::bit_cast<float>(sign << 31 | exponent << 23 | mantissa);
        // The comparison is true for -0.0f as well, which fmt would write with a minus sign and
        // format_fixed6 does not. Widening to double is exact, so fmt rounds the same value.
        const std::string expected =
            value == 0.0f ? "0.000000" : fmt::format("{:.6f}", static_cast<double>(value));
        ASSERT_EQ(format_fixed6(value), expected)
            << std::hex << std::bit_cast<std::uint32_t>(value);
      }
  }
}

// The number of whole digits changes at a power of ten, so the floats on both sides of it are
// tried. Below 10000000 the neighbour is 9999999, one digit shorter. Below 1 the neighbour is
// about 0.99999994, which rounds up to 1.000000 and so carries into the whole part.
TEST(FormatFixed6, WholePartOfEveryLengthAroundEachPowerOfTen) {
  for (double power = 1; power <= 1e38; power *= 10) {
    const float at = static_cast<float>(power);
    // The upward step aims at 2 * at, which is still finite for the largest power here, about 2e38
    // against a float maximum of about 3.4e38.
    for (const float value : {std::nextafter(at, 0.0f), at, std::nextafter(at, 2 * at)}) {
      SCOPED_TRACE(value);
      EXPECT_EQ(format_fixed6(value), fmt::format("{:.6f}", static_cast<double>(value)));
    }
  }
}

// The expected text is spelled out in full, so field order, quoting, digit counts and the closing
// line feed are all fixed. The line feed stands in an ordinary literal because a raw string would
// keep the backslash.
TEST(FormatPlacementLine, ExactLayout) {
  EXPECT_EQ(format_placement_line(sample_placement()),
            R"({"obj_id":"0x02000F5A","x":31.406250,"y":101.250000,"z":54.000000,)"
            R"("qw":0.923880,"qx":0.000000,"qy":0.000000,"qz":0.382683,"scale":1.000000,)"
            R"("source_cell_x":1,"source_cell_y":4,"source_obj_idx":0})"
            "\n");

  // Fields left unset are written as zeros, the object id is padded to eight digits, and
  // 4294967295 shows that a cell number is written as unsigned.
  Placement p;
  p.obj_id = 0x1;
  p.x = std::numeric_limits<float>::quiet_NaN();
  p.source_cell_x = 4294967295u;
  EXPECT_EQ(format_placement_line(p),
            R"({"obj_id":"0x00000001","x":null,"y":0.000000,"z":0.000000,"qw":0.000000,)"
            R"("qx":0.000000,"qy":0.000000,"qz":0.000000,"scale":0.000000,)"
            R"("source_cell_x":4294967295,"source_cell_y":0,"source_obj_idx":0})"
            "\n");
}

// A null takes four characters where the shortest number, 0.000000, takes eight, and the unset
// integers take one digit each. With the fixed eight-digit id that makes 158 characters and a line
// feed, 159 in all, which kMinPlacementLine has to equal.
TEST(FormatPlacementLine, NoLineIsShorterThanTheShortest) {
  Placement p;
  float* floats[] = {&p.x, &p.y, &p.z, &p.qw, &p.qx, &p.qy, &p.qz, &p.scale};
  for (float* f : floats) *f = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(format_placement_line(p).size(), kMinPlacementLine);
}

TEST(ParsePlacementLine, ReadsBackWhatTheWriterWrites) {
  // The seed is fixed and the standard defines this engine's sequence, so the same placements are
  // tried on each run.
  std::mt19937 random(7);
  for (int i = 0; i < 20000; ++i) {
    Placement p;
    p.obj_id = static_cast<std::uint32_t>(random());
    // Positions and quaternions of every size, and a few raw bit patterns.
    float* floats[] = {&p.x, &p.y, &p.z, &p.qw, &p.qx, &p.qy, &p.qz, &p.scale};
    for (float* f : floats) {
      // One placement in four takes raw bits, which bring in negatives, subnormals, NaNs and huge
      // values. The others take 0 to 99.999 scaled by 2^-20 to 2^19: a remainder of 12345 at i =
      // 25 gives 12.345 * 2^5, about 395.04.
      const std::uint32_t bits = static_cast<std::uint32_t>(random());
      *f = i % 4 == 0 ? std::bit_cast<float>(bits)
                      : std::ldexp(static_cast<float>(bits % 100000) / 1000.0f, i % 40 - 20);
    }
    // The cast binds before the remainder, so this is 0 to 8, one digit. The next field runs over
    // the full 32 bits and the last over 0 to 299, which varies the integer lengths.
    p.source_cell_x = static_cast<std::uint32_t>(random()) % 9;
    p.source_cell_y = static_cast<std::uint32_t>(random());
    p.source_obj_idx = static_cast<std::uint32_t>(random()) % 300;
    const std::string line = format_placement_line(p);
    const auto read = parse_placement_line(std::string_view(line).substr(0, line.size() - 1));
    ASSERT_TRUE(read) << line << read.error().message();
    // Reads back to the same line, but for "-0.000000" (tiny negatives), which
    // reads as -0.0 and so writes as "0.000000".
    std::string expected = line;
    // Each pass removes one minus sign, so the search ends. The colon ties the match to the start
    // of a value, and as values have exactly six decimals the match covers the whole number.
    for (std::size_t at; (at = expected.find(":-0.000000")) != std::string::npos;)
      expected.erase(at + 1, 1);
    EXPECT_EQ(format_placement_line(*read), expected);
    // A multiple of 1/64 has at most six decimals: it reads back exactly.
    if (p.x == std::ldexp(std::round(std::ldexp(p.x, 6)), -6)) {
      // The mask drops the sign bit because -0.0 is written without its sign and reads back as
      // +0.0. NaN does not get here, since it fails the comparison with itself.
      EXPECT_EQ(std::bit_cast<std::uint32_t>(read->x) & 0x7FFFFFFF,
                std::bit_cast<std::uint32_t>(p.x) & 0x7FFFFFFF);
    }
  }
  // A round trip cannot notice a mistake that writer and reader share, so a few fields are also
  // compared with known values.
  const Placement sample = sample_placement();
  const std::string line = format_placement_line(sample);
  const auto read = parse_placement_line(std::string_view(line).substr(0, line.size() - 1));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->obj_id, 0x02000F5Au);
  EXPECT_EQ(read->x, 31.40625f);
  EXPECT_EQ(read->source_cell_y, 4u);
}

// A number's reading against its definition: the float nearest to the text
// (std::from_chars), kept only when the writer writes that float the same way.
// Texts of floats of every size, the millionths either side, and the numbers
// halfway between neighbouring floats (exact ties from 2^24 on), both signs.
TEST(ParsePlacementLine, ReadsANumberAsTheNearestFloatWrittenTheSameWay) {
  const std::string good = format_placement_line(sample_placement());
  const std::string body = good.substr(0, good.size() - 1);
  // The text found here is nine characters long, the length replaced below when another number is
  // put in its place.
  const std::size_t x_at = body.find("31.406250");
  // 16777217 is 2^24 + 1, which no float holds: it reads as 16777216, is written differently and
  // so is refused. 4294967296 is 2^32 and exact. The last two are the largest float and the point
  // halfway from it to 2^128, which is out of range.
  std::vector<std::string> texts{"0.000000",
                                 "-0.000000",
                                 "0.000001",
                                 "-0.000001",
                                 "0.000000",
                                 "999999999.999999",
                                 "1000000000.000000",
                                 "16777217.000000",
                                 "4294967296.000000",
                                 "340282346638528859811704183484516925440.000000",
                                 "340282356779733661637539395458142568448.000000"};
  std::mt19937 random(11);
  for (int i = 0; i < 30000; ++i) {
    // A 24-bit integer fits a float exactly, and scaling by 2^-40 to 2^23 keeps it exact, so f
    // runs from 0 to just under 2^47. It is not negative, which lets a sign be put in front of its
    // text.
    const float f =
        std::ldexp(static_cast<float>(random() & 0xFFFFFF), static_cast<int>(random() % 64) - 40);
    const float next = std::nextafter(f, std::numeric_limits<float>::infinity());
    const std::string sign = random() % 2 ? "-" : "";
    texts.push_back(sign + format_fixed6(f));
    // The midpoint is exact in double. For f = 16777216 the next float is 16777218 and the text is
    // 16777217.000000, a true tie.
    texts.push_back(sign + fmt::format("{:.6f}", (static_cast<double>(f) + next) / 2));
    texts.push_back(sign + fmt::format("{:.6f}", static_cast<double>(f) + 1e-6));
    // The clamp at zero keeps the number from going negative, which would put a second minus sign
    // behind the chosen one.
    texts.push_back(sign + fmt::format("{:.6f}", std::max(0.0, static_cast<double>(f) - 1e-6)));
  }
  for (const std::string& text : texts) {
    float nearest = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), nearest);
    // The extra case is needed because "-0.000000" reads as -0.0, which is written without the
    // sign, although the writer does produce that text for tiny negatives.
    const bool written = error == std::errc{} && end == text.data() + text.size() &&
                         (format_fixed6(nearest) == text || text == "-0.000000");
    const auto read = parse_placement_line(std::string(body).replace(x_at, 9, text));
    ASSERT_EQ(read.has_value(), written) << text;
    if (read) {
      // Comparing bits also checks the sign of zero, which == on floats ignores.
      ASSERT_EQ(std::bit_cast<std::uint32_t>(read->x), std::bit_cast<std::uint32_t>(nearest))
          << text;
    }
  }
}

// Infinity does not survive the round trip: it is written as null, and null reads as NaN. A tiny
// negative comes back as negative zero, tested by its bits since -0.0 equals 0.0.
TEST(ParsePlacementLine, SpecialValues) {
  Placement p = sample_placement();
  p.x = std::numeric_limits<float>::infinity();
  p.qx = -1e-7f;
  p.source_obj_idx = 4294967295u;
  const std::string line = format_placement_line(p);
  const auto read = parse_placement_line(std::string_view(line).substr(0, line.size() - 1));
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_TRUE(std::isnan(read->x));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(read->qx), 0x80000000u);  // "-0.000000"
  EXPECT_EQ(read->source_obj_idx, 4294967295u);
}

TEST(ParsePlacementLine, RefusesEveryOtherSpelling) {
  const std::string good = format_placement_line(sample_placement());
  const std::string body = good.substr(0, good.size() - 1);
  // If the unchanged line did not parse, the refusals below would prove nothing about the spelling
  // they change.
  ASSERT_TRUE(parse_placement_line(body));
  // Changes the first match in a fresh copy of the line. The check on the position catches a
  // pattern that is not in the sample, which would otherwise leave a case testing something else.
  const auto replaced = [&](std::string_view from, std::string_view to) {
    std::string text = body;
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  // Columns count from 1. A bad hexadecimal digit is reported where it stands: the digits begin at
  // column 14, so the f of 02000f5a is at 19. A bad number is reported at its start, 28 for x. In
  // 3.140625e1 the number itself is fine, and the refusal comes at the e, column 36. An empty
  // error means the line must be accepted.
  const struct {
    std::string line;
    std::string_view error;
  } cases[] = {
      {body + "\n", "expected the end of the line at column 195"},
      {body + " ", "expected the end of the line at column 195"},
      {" " + body, "expected `{\"obj_id\":\"0x` at column 1"},
      {replaced("0x02000F5A", "0x02000f5a"),
       "expected eight upper-case hexadecimal digits at column 19"},
      {replaced("0x02000F5A", "0x2000F5A"),
       "expected eight upper-case hexadecimal digits at column 21"},
      {replaced("31.406250", "31.40625"),
       "expected a number with six decimals as the writer writes it at column 28"},
      {replaced("31.406250", "031.406250"),
       "expected a number with six decimals as the writer writes it at column 28"},
      {replaced("31.406250", "+31.406250"),
       "expected a number with six decimals as the writer writes it at column 28"},
      {replaced("31.406250", "3.140625e1"), "expected `,\"y\":` at column 36"},
      {replaced("\"qx\":0.000000", "\"qx\":-0.000000"), ""},  // written for tiny negatives
      {replaced("54.000000", "54.0000001"),
       "expected a number with six decimals as the writer writes it at column 57"},
      {replaced("\"y\":", "\"Y\":"), "expected `,\"y\":` at column 37"},
      {replaced("\"z\":54.000000,", ""), "expected `,\"z\":` at column 52"},
      {replaced(":4,", ":04,"),
       "expected an unsigned 32-bit decimal without leading zeros at column 174"},
      {replaced(":4,", ":4294967296,"),
       "expected an unsigned 32-bit decimal without leading zeros at column 174"},
      {replaced(":4,", ":-4,"),
       "expected an unsigned 32-bit decimal without leading zeros at column 174"},
      {"", "expected `{\"obj_id\":\"0x` at column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto read = parse_placement_line(c.line);
    if (c.error.empty()) {
      EXPECT_TRUE(read);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().message(), c.error);
    }
  }
}

// Empty text is a valid list of no placements, but one faulty line refuses the whole text. The
// error names the line first and then its cause. A lone line feed after a good line is an empty
// second line and is refused too.
TEST(ParsePlacementLines, EveryLineEndsWithALineFeed) {
  const std::string line = format_placement_line(sample_placement());
  EXPECT_THAT(parse_placement_lines(""), ::testing::Optional(::testing::IsEmpty()));
  const auto two = parse_placement_lines(line + line);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->size(), 2u);
  const auto cut = parse_placement_lines(line + line.substr(0, line.size() - 1));
  ASSERT_FALSE(cut);
  EXPECT_THAT(cut.error().chain(),
              ::testing::ElementsAre("line 2", "the last line has no line feed"));
  const auto blank = parse_placement_lines(line + "\n");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message(), "line 2");
}

}  // namespace
}  // namespace stavemoor::baker
