// What `stavemoor serve` answers, apart from HTTP: map tiles drawn by the
// pictures code, a landblock's placements, its explanation, the candidates
// near a spot, the diff of two bakes, the preview, placement file and
// records of a landblock, and its neighbourhood in 3D. Every answer is bytes with a status and a
// type, the same whichever thread asks and whichever baker of the pool draws it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "stavemoor/common/error.h"
#include "stavemoor/scenery_bake/bake_mode.h"

namespace stavemoor::serve {

// Tiles are 256 pixels square; at zoom z a landblock is 2^z pixels wide, so
// zoom 0 shows the whole world in one tile and zoom 11 about 10.7 pixels a metre.
inline constexpr int kTileSize = 256;
inline constexpr int kMaxZoom = 11;
// From this zoom on tiles draw each object's outline instead of the density.
inline constexpr int kObjectZoom = 8;

struct WorldOptions {
  std::string dat_dir;
  std::uint32_t region_id = 0;
  scenery_bake::BakeMode mode = scenery_bake::BakeMode::kAceCompat;
  std::optional<std::string> bake_dir;     // placements from here instead of the engine
  std::optional<std::string> compare_dir;  // the diff layer: bake_dir against this
  std::vector<std::string> warnings;       // said on the page as well as on stderr
  unsigned renderers = 2;                  // bakers, so drawings at once
  std::size_t cache_bytes = std::size_t{256} << 20;
  // Digest the archives in the background for the tiles' ETags (a static
  // site, which sends no headers, has no use for them).
  bool tile_etags = true;
};

struct Answer {
  int status = 200;
  std::string content_type;
  std::shared_ptr<const std::string> body;
  // Set on answers that never change for the same archives and bakes (the
  // tiles): the HTTP layer sends it as the ETag, lets browsers keep the
  // answer and answers a matching If-None-Match with 304.
  std::string etag{};
};

// A 400, 404 or 500 answer: {"status": N, "error": "...", "chain": [...]}.
[[nodiscard]] Answer json_error(int status, const Error& error);

// Which kind of bake file a link asks for.
enum class LandblockFile { kPlacements, kPreviewPng, kPreviewHtml, kRecords };

class World {
 public:
  // Opens the pool of bakers and, with a compare directory, counts the
  // differences of the two bakes.
  [[nodiscard]] static Result<std::unique_ptr<World>> open(const WorldOptions& options);
  ~World();

  // {"mode", "source", "compare", "max_zoom", "warnings", "bounds": [x_lo, y_lo, x_hi, y_hi] of the
  // landblocks with terrain}
  [[nodiscard]] Answer info() const;
  // z in 0..kMaxZoom, x and y in 0..2^z - 1 (the caller checks).
  [[nodiscard]] Answer tile(int z, int x, int y);
  // The landblock's placements from the bake (or the engine), or with
  // `compared` from the compared bake.
  [[nodiscard]] Answer landblock(std::uint16_t landblock, bool compared = false);
  // The landblock and those of its eight neighbours with terrain, standing in
  // 3D as binary glTF; with a compare directory both bakes' placements, as
  // the sets "A" and "B".
  [[nodiscard]] Answer glb(std::uint16_t landblock);
  [[nodiscard]] Answer explain(std::uint16_t landblock, bool rejected);
  // Landblock-local x and y, radius in metres (the caller checks them).
  [[nodiscard]] Answer near(std::uint16_t landblock, float x, float y, float radius);
  // The landblocks lo..hi (a rectangle, at most kMaxFindLandblocks) searched for an object.
  [[nodiscard]] Answer find(std::uint32_t obj_id, std::uint16_t lo, std::uint16_t hi);
  [[nodiscard]] Answer file(std::uint16_t landblock, LandblockFile which);
  // Counts per differing landblock, and one landblock's differences.
  [[nodiscard]] Answer diff_overview();
  [[nodiscard]] Answer diff(std::uint16_t landblock);

  static constexpr std::size_t kMaxFindLandblocks = 1024;

  struct State;

 private:
  explicit World(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace stavemoor::serve
