// The pieces of the map's tile pyramid that know nothing of the world: a
// tile averaged down from its four children, the mark of a landblock whose
// placement file is damaged, and the version the tiles' ETags name.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "stavemoor/pictures/ground.h"
#include "stavemoor/raster/canvas.h"

namespace stavemoor::serve::internal {

// Tiles below this zoom are their four children of the zoom above averaged
// down; from it up they are drawn landblock by landblock. At zoom 3 a tile
// covers 32 x 32 landblocks of 8 pixels, the map picture's own size: lower,
// the placement engine's pass over the world is the cost, higher, drawing.
inline constexpr int kLowestDrawnZoom = 3;

// The tile whose children are (top-left, top-right, bottom-left,
// bottom-right): each pixel the rounded mean of the 2 x 2 pixels under it.
[[nodiscard]] raster::Canvas average_down(const std::array<const raster::Canvas*, 4>& children);

// A red-outlined, hatched square over a landblock the tile could not draw.
void mark_damaged(raster::Canvas& canvas, const pictures::LandblockFrame& frame);

// What a tile's ETag names: the three archives' digests, the region, the
// mode and the bake's manifest. The archives take seconds to digest, so that
// runs in the background once the world opens; tiles answered before it
// ends carry no ETag.
class TileVersion {
 public:
  TileVersion() = default;
  TileVersion(const TileVersion&) = delete;
  TileVersion& operator=(const TileVersion&) = delete;
  ~TileVersion();

  // `identity`: what else decides the tiles (mode, region, the manifest's digest).
  void start(std::string dat_dir, std::string identity);
  // The ETag of a tile made from `reading` (what the tile's bake files were
  // when read), or "" while the digests are not known or could not be made.
  [[nodiscard]] std::string etag(std::string_view reading) const;
  // Names this run of the server, for readings only it can tell apart.
  [[nodiscard]] const std::string& run() const { return run_; }

 private:
  std::atomic<bool> stop_{false}, ready_{false};
  std::string version_;  // written before ready_ is set
  std::string run_;
  std::thread digester_;
};

}  // namespace stavemoor::serve::internal
