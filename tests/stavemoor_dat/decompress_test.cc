/*
 * Checks the decompressor in two ways: against hand-built token streams whose output is known, and
 * by feeding it what the writer's compressor produces and expecting the original bytes back. The
 * hand-built streams pin down truncated and malformed input, which ends decoding with the bytes
 * produced so far. The generated inputs use fixed seeds, so a failure repeats on the next run.
 */
#include "decompress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "stavemoor_dat_writer/lrs_compressor.h"

namespace stavemoor::dat {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A payload: declared size (u32 LE) then the token stream as given.
Bytes payload(std::uint32_t declared, Bytes stream) {
  Bytes out;
  out.reserve(4 + stream.size());
  // Lowest byte first: a declared size of 6 becomes 06 00 00 00.
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(declared >> shift));
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

struct DecompressCase {
  const char* name;
  Bytes input;
  Bytes expected;
};

TEST(DecompressTest, TokenStreams) {
  // Flag bits are read from the high end, 0 for a literal and 1 for a two-byte back-reference. In
  // the worked example 0x20 is 00100000: two literals give "ab", then 0x02 0x02 means distance 2
  // and length 2 + 2 = 4, giving "ababab". Inputs under four bytes cannot hold the size field and
  // come back as they are.
  const DecompressCase cases[] = {
      {"empty input", {}, {}},
      {"1 byte unchanged", {0x07}, {0x07}},
      {"2 bytes unchanged", {0x07, 0x08}, {0x07, 0x08}},
      {"3 bytes unchanged", {0x07, 0x08, 0x09}, {0x07, 0x08, 0x09}},
      {"declared 0 ignores the stream", payload(0, {0x00, 'a', 'b'}), {}},
      {"declared size only", payload(5, {}), {}},
      {"worked example", payload(6, {0x20, 'a', 'b', 0x02, 0x02}), bytes_of("ababab")},
      {"all-literal flag cut short", payload(8, {0x00, 'x', 'y', 'z'}), bytes_of("xyz")},
      {"ends right after a flag byte",
       payload(9, {0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x00}), bytes_of("abcdefgh")},
      {"literals continue in a second group",
       payload(10, {0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x00, 'i', 'j'}),
       bytes_of("abcdefghij")},
      {"distance 1 length 17", payload(18, {0x40, 'q', 0x01, 0x0F}), Bytes(18, 'q')},
      {"distance beyond the output repeats the first byte",
       // "ab", then distance 4 length 5: n=2,3 copy byte 0; n=4,5,6 copy n-4.
       payload(7, {0x20, 'a', 'b', 0x04, 0x03}), bytes_of("abaaaba")},
      {"back-reference cut at the declared size", payload(4, {0x40, 'z', 0x01, 0x0F}),
       bytes_of("zzzz")},
      {"literals cut at the declared size", payload(2, {0x00, 'a', 'b', 'c'}), bytes_of("ab")},
      {"distance 0 ends the stream", payload(9, {0x20, 'a', 'b', 0x00, 0x05, 'c'}), bytes_of("ab")},
      {"back-reference missing its second byte", payload(9, {0x20, 'a', 'b', 0x02}),
       bytes_of("ab")},
      {"back-reference on empty output stops", payload(9, {0x80, 0x01, 0x03, 'a'}), {}},
  };
  for (const DecompressCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decompress_lrs(c.input), c.expected);
  }
}

TEST(DecompressTest, HugeDeclaredSizeReservesOnlyWhatTheSourceCanProduce) {
  const Bytes out = decompress_lrs(payload(0xFFFFFFFF, {0x40, 'q', 0x01, 0x0F}));
  EXPECT_EQ(out, Bytes(18, 'q'));
  // Equality ignores spare capacity, so only this check would notice a reservation based on the
  // declared 4 GiB.
  EXPECT_LT(out.capacity(), 4096u);
}

Bytes varied_data(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out;
  out.reserve(n);
  const std::string words[] = {"terrain ", "scene ", "object ", "\x00\x00\x00\x01", "landblock "};
  while (out.size() < n) {
    if (rng() % 3 == 0) {
      out.push_back(static_cast<std::uint8_t>(rng()));
    } else if (rng() % 4 == 0 && out.size() > 40) {
      // Repeat a run from up to ~5 KiB back: near and beyond the window.
      const std::size_t back = 1 + rng() % std::min<std::size_t>(out.size(), 5000);
      const std::size_t len = 1 + rng() % 40;
      // The index is recomputed as the vector grows, so the distance stays at back. When len
      // exceeds back, the run repeats bytes it has just appended.
      for (std::size_t k = 0; k < len; ++k) out.push_back(out[out.size() - back]);
    } else {
      const std::string& w = words[rng() % std::size(words)];
      out.insert(out.end(), w.begin(), w.end());
    }
  }
  // The last word or run can overshoot n, so cut to the exact size.
  out.resize(n);
  return out;
}

TEST(DecompressTest, CompressorRoundTrips) {
  std::vector<std::pair<std::string, Bytes>> inputs = {
      {"empty", {}},
      {"one byte", {0x42}},
      {"three bytes", bytes_of("abc")},
      {"one repeated byte", Bytes(5000, 0xAA)},
  };
  Bytes period3;
  for (int i = 0; i < 3000; ++i) period3.push_back("abc"[i % 3]);
  inputs.emplace_back("period 3", period3);
  std::mt19937 rng(7);
  // Random bytes offer few repeats, so this mostly exercises long stretches of literals.
  Bytes noise(70000);
  for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
  inputs.emplace_back("incompressible", noise);
  for (unsigned seed = 1; seed <= 4; ++seed)
    inputs.emplace_back("varied " + std::to_string(seed), varied_data(seed * 25000, seed));
  for (const auto& [name, input] : inputs) {
    SCOPED_TRACE(name);
    const Bytes compressed = dat_writer::compress_lrs(input);
    // Only the round trip is compared, so the compressor may choose different tokens without
    // breaking this test.
    EXPECT_EQ(decompress_lrs(compressed), input);
  }
}

TEST(DecompressTest, CompressorShrinksRepetitiveData) {
  const Bytes input = varied_data(100000, 11);
  EXPECT_LT(dat_writer::compress_lrs(input).size(), input.size() * 3 / 4);
  // At 17 bytes per reference, 10000 zeros need about 589 references of two bytes and one flag bit
  // each, roughly 1250 bytes, which leaves some slack under the limit.
  EXPECT_LT(dat_writer::compress_lrs(Bytes(10000, 0)).size(), 1500u);
}

}  // namespace
}  // namespace stavemoor::dat
