/*
 * Builds low-zoom tiles from their children, paints the mark over a landblock that could not be
 * drawn, and computes the tiles' ETags. The digests are made on one background thread, which
 * publishes the version through an atomic flag; until that flag is set, or if a digest fails,
 * tiles get an empty ETag.
 */
#include "tile_pyramid.h"

#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include "stavemoor/bake_dir/sha256.h"
#include "stavemoor/baker/archive_files.h"
#include "stavemoor/dat/dat_database.h"
#include "stavemoor/pictures/map_layout.h"

namespace stavemoor::serve::internal {

using raster::Canvas;
using raster::Rgb;

Canvas average_down(const std::array<const Canvas*, 4>& children) {
  constexpr int kSide = pictures::TileLayout::kTileSize, kHalf = kSide / 2;
  Canvas out(kSide, kSide, Rgb{0, 0, 0});
  for (int quarter = 0; quarter < 4; ++quarter) {
    const Canvas& child = *children[static_cast<std::size_t>(quarter)];
    // Bit 0 of the quarter picks the column and bit 1 the row, so quarter 2 lands at the bottom
    // left.
    const int left = (quarter & 1) * kHalf, top = (quarter >> 1) * kHalf;
    for (int y = 0; y < kHalf; ++y)
      for (int x = 0; x < kHalf; ++x) {
        const Rgb a = child.at(2 * x, 2 * y), b = child.at(2 * x + 1, 2 * y);
        const Rgb c = child.at(2 * x, 2 * y + 1), d = child.at(2 * x + 1, 2 * y + 1);
        const auto mean = [](int p, int q, int r, int s) {
          // Adding 2 rounds to the nearest value: a sum of 5 gives 1, a sum of 6 gives 2. The sum
          // is taken in int, so four bytes cannot overflow.
          return static_cast<std::uint8_t>((p + q + r + s + 2) / 4);
        };
        out.set(left + x, top + y,
                Rgb{mean(a.r, b.r, c.r, d.r), mean(a.g, b.g, c.g, d.g), mean(a.b, b.b, c.b, d.b)});
      }
  }
  return out;
}

void mark_damaged(Canvas& canvas, const pictures::LandblockFrame& frame) {
  constexpr Rgb kRed{230, 20, 30};
  const int x1 = frame.x0 + frame.side, y1 = frame.y0 + frame.side;  // exclusive
  canvas.fill_rect(frame.x0, frame.y0, x1, y1, kRed, 0.25);
  // Hatched every 8 pixels, so the square reads as "not drawn" at any zoom.
  for (int d = 8; d < 2 * frame.side; d += 8) {
    // Along one stroke the x and y offsets add up to d, clamped to the square. With side 8 and d 8
    // it runs from (1, 7) to (7, 1); a side of 4 or less gets no stroke.
    const int from = std::max(0, d - frame.side + 1), to = std::min(d, frame.side - 1);
    canvas.draw_line({double(frame.x0 + from), double(frame.y0 + d - from)},
                     {double(frame.x0 + to), double(frame.y0 + d - to)}, kRed);
  }
  canvas.outline_rect(frame.x0, frame.y0, x1, y1, kRed);
}

TileVersion::~TileVersion() {
  // The flag is set before the join because the digesting is handed its address to stop early; a
  // joinable thread must be joined before it is destroyed.
  stop_ = true;
  if (digester_.joinable()) digester_.join();
}

void TileVersion::start(std::string dat_dir, std::string identity) {
  run_ = std::to_string(std::chrono::system_clock::now().time_since_epoch().count());
  digester_ = std::thread([this, dat_dir = std::move(dat_dir), identity = std::move(identity)] {
    // Behind the drawings: the tiles asked meanwhile matter more than their ETags.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
    std::string all = identity;
    for (const baker::ArchiveFile& archive : baker::kArchiveFiles) {
      auto file = dat::open_archive_file(dat_dir + "/" + std::string(archive.file_name));
      if (!file) return;
      auto digest = bake_dir::sha256_open_file(*file, &stop_);
      if (!digest) return;
      all += "\n" + *digest;
    }
    auto version = bake_dir::sha256_of(all);
    if (!version) return;
    version_ = version->substr(0, 24);
    // Set last: a reader that sees the flag also sees the finished version string, which is not
    // written again.
    ready_ = true;
  });
}

std::string TileVersion::etag(std::string_view reading) const {
  if (!ready_) return {};
  if (reading.empty()) return fmt::format("\"{}\"", version_);
  auto digest = bake_dir::sha256_of(reading);
  if (!digest) return {};
  return fmt::format("\"{}-{}\"", version_, digest->substr(0, 16));
}

}  // namespace stavemoor::serve::internal
