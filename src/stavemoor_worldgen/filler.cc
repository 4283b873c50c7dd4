/*
 * Builds filler records for the portal and local archives, each drawn from a random stream keyed
 * by the plan's seed and the record number n. A portal record first draws its kind, then hands its
 * id and the same stream to the builder for that kind, which writes the id followed by the body. A
 * local record is a string table whose text comes from sentence. Since a record's builder goes on
 * with the stream of its maker, adding, dropping or moving a draw changes what is drawn after it.
 */
#include "filler.h"

#include <array>
#include <string>
#include <string_view>

#include "rng.h"
#include "stavemoor/common/float_convert.h"
#include "stavemoor_dat_writer/byte_writer.h"

namespace stavemoor::worldgen {
namespace {

constexpr std::uint32_t kAnimationBase = 0x03000000;
constexpr std::uint32_t kPaletteBase = 0x04000000;
constexpr std::uint32_t kTextureBase = 0x05000000;
constexpr std::uint32_t kSurfaceBase = 0x08000000;
constexpr std::uint32_t kSoundBase = 0x0A000000;
constexpr std::uint32_t kStringTableBase = 0x23000000;
// Ids per kind stay below 0xFF0000: the second byte never reaches 0xFF.
constexpr std::uint32_t kIdSpan = 0x00FF0000;
// Both record makers use Stream::kFiller, so this bit keeps the keys of local records apart from
// the portal ones while n stays below it.
constexpr std::uint32_t kFillerStream = 0x40000000;

std::vector<std::uint8_t> texture(std::uint32_t id, Rng& rng) {
  static constexpr std::array<std::uint32_t, 4> kSides{64, 128, 256, 512};
  const double roll = rng.unit();
  // Sides of 64, 128, 256 and 512 come up with chances of 30, 40, 25 and 5 percent.
  const std::uint32_t side = kSides[roll < 0.3 ? 0 : roll < 0.7 ? 1 : roll < 0.95 ? 2 : 3];
  const bool dxt1 = rng.chance(0.5);
  // DXT1 takes half a byte per pixel and the other format a whole one, so a side of 128 gives 8192
  // or 16384 bytes.
  const std::uint32_t length = dxt1 ? side * side / 2 : side * side;
  dat_writer::ByteWriter w;
  w.u32(id);
  w.u32(dxt1 ? 0x31545844 : 0x35545844);  // block-compressed pixel formats
  w.u32(side);
  w.u32(side);
  w.u32(length);
  std::vector<std::uint8_t> pixels(length);
  rng.fill(pixels);
  w.bytes(pixels);
  return std::move(w).take();
}

std::vector<std::uint8_t> sound(std::uint32_t id, Rng& rng) {
  const std::uint32_t length = 8192 + rng.below(120 * 1024);
  dat_writer::ByteWriter w;
  w.u32(id);
  // The seven fields after this size add up to it: 2 + 2 + 4 + 4 + 2 + 2 + 2. The 44100 is the
  // byte rate, 22050 samples of 2 bytes.
  w.u32(18);  // format block: PCM, mono, 22050 Hz, 16 bits
  for (std::uint16_t v : {1, 1}) w.u16(v);
  w.u32(22050);
  w.u32(44100);
  for (std::uint16_t v : {2, 16, 0}) w.u16(v);
  w.u32(length);
  std::vector<std::uint8_t> samples(length);
  rng.fill(samples);
  w.bytes(samples);
  return std::move(w).take();
}

// Palettes and animation frames repeat a lot: these are the compressible ones.
std::vector<std::uint8_t> palette(std::uint32_t id, Rng& rng) {
  dat_writer::ByteWriter w;
  w.u32(id);
  w.u32(512);
  const std::uint32_t base = rng.u32();
  // Entries come in runs of eight equal values: 0 to 7 hold base, 8 to 15 hold base + 0x010101. A
  // sum past 32 bits wraps.
  for (std::uint32_t i = 0; i < 512; ++i) w.u32(base + (i / 8) * 0x010101);
  return std::move(w).take();
}

std::vector<std::uint8_t> animation(std::uint32_t id, Rng& rng) {
  dat_writer::ByteWriter w;
  w.u32(id);
  const std::uint32_t parts = rng.range(1, 20), frames = rng.range(2, 60);
  w.u32(parts);
  w.u32(frames);
  for (std::uint32_t f = 0; f < frames; ++f)
    for (std::uint32_t p = 0; p < parts; ++p) {
      w.vector3({0, 0, static_cast<float>(p) * 0.5f});
      // The turn depends on f % 8 and the position on p alone, so frame 8 repeats frame 0 byte for
      // byte.
      w.quaternion({1, 0, 0, static_cast<float>(f % 8) * 0.01f});
    }
  return std::move(w).take();
}

std::vector<std::uint8_t> surface(std::uint32_t id, Rng& rng) {
  dat_writer::ByteWriter w;
  w.u32(id);
  w.u32(rng.below(0x20));
  // A random id in the texture range; it need not name a texture that was written.
  w.u32(kTextureBase + rng.below(kIdSpan));
  w.f32(rng.uniformf(0, 1));
  w.f32(rng.uniformf(0, 1));
  return std::move(w).take();
}

// Made-up words from syllables: text that compresses like real text.
void sentence(std::string& out, Rng& rng) {
  static constexpr std::array<std::string_view, 32> kSyllables{
      "ka",  "ren", "mor", "ith", "ol",   "sa", "ve",  "dun", "tor", "el", "ba",
      "rin", "qua", "lo",  "mes", "hal",  "ne", "ur",  "fa",  "gil", "da", "ro",
      "wyn", "est", "an",  "pe",  "lith", "co", "mar", "isk", "tu",  "ya"};
  for (int word = rng.range(3, 14); word > 0; --word) {
    for (int s = rng.range(1, 3); s > 0; --s) out += kSyllables[rng.below(kSyllables.size())];
    // word counts down to 1, so the last word gets the full stop.
    out += word > 1 ? ' ' : '.';
  }
}

}  // namespace

FillerRecord make_portal_filler(const WorldPlan& plan, std::uint32_t n) {
  Rng rng = stream(plan.options.seed, Stream::kFiller, n);
  FillerRecord r;
  const std::uint32_t k = 1 + n % kIdSpan;
  const double roll = rng.unit();
  if (roll < 0.6) {
    r.id = kTextureBase + k;
    r.bytes = texture(r.id, rng);
  } else if (roll < 0.75) {
    r.id = kSoundBase + k;
    r.bytes = sound(r.id, rng);
  } else if (roll < 0.85) {
    r.id = kPaletteBase + k;
    r.bytes = palette(r.id, rng);
    r.compress = rng.chance(0.5);
  } else if (roll < 0.95) {
    r.id = kSurfaceBase + k;
    r.bytes = surface(r.id, rng);
  } else {
    r.id = kAnimationBase + k;
    r.bytes = animation(r.id, rng);
    r.compress = rng.chance(0.5);
  }
  return r;
}

FillerRecord make_local_record(const WorldPlan& plan, std::uint32_t n) {
  Rng rng = stream(plan.options.seed, Stream::kFiller, kFillerStream | n);
  FillerRecord r;
  r.id = kStringTableBase + 1 + n;
  dat_writer::ByteWriter w;
  w.u32(r.id);
  w.u32(1);  // language
  const double u = rng.unit();
  // Squaring u favours short tables: u = 0.5 gives 16 + 146 = 162 strings, where a plain u would
  // give 308.
  const auto strings = static_cast<std::uint32_t>(16 + saturating_cast<std::uint32_t>(584 * u * u));
  w.u32(strings);
  std::string text;
  for (std::uint32_t s = 0; s < strings; ++s) {
    text.clear();
    for (int k = rng.range(1, 4); k > 0; --k) {
      sentence(text, rng);
      text += ' ';
    }
    w.u32(rng.u32());  // string key
    // The length fits 16 bits: 4 sentences of 14 words, each with 3 four-letter syllables and a
    // separator, plus a space per sentence, come to 732 characters.
    w.u16(static_cast<std::uint16_t>(text.size()));
    w.bytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  }
  r.bytes = std::move(w).take();
  r.compress = rng.chance(0.3);
  return r;
}

}  // namespace stavemoor::worldgen
