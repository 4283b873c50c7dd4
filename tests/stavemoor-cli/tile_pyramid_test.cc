// The map's tiles as the world model answers them: the pyramid below the
// zooms drawn directly, the drawn zooms byte for byte the pictures code's,
// their ETags, and a damaged bake file marking only its landblock.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "picture_test_util.h"
#include "stavemoor/baker/baker.h"
#include "stavemoor/pictures/ground.h"
#include "stavemoor/pictures/map.h"
#include "stavemoor/pictures/map_layout.h"
#include "stavemoor/pictures/palette.h"
#include "stavemoor/pictures/png_file.h"
#include "stavemoor/raster/png_codec.h"
#include "stavemoor/serve/world.h"
#include "support/bake_dir_fixture.h"

namespace stavemoor::testing {
namespace {

using raster::Canvas;
using raster::Rgb;
using serve::World;

// Asks a World opened in process, with no server between, for tiles and checks them pixel by pixel
// or byte by byte. Zooms 0 to 2 are held against their own child tiles, and zooms 3, 5 and 7
// against a drawing put together here from the baker and the pictures code. The last two tests
// change a placement file in a copy of the reference bake, to see how ETags and pixels respond.
// Most positions come from tile_of() applied to this landblock, the centre of the 3 by 3 world.
constexpr std::uint16_t kMiddle = 0xA9B4;

class TilePyramidTest : public BakeDirFixture {
 protected:
  // Without a bake directory the tiles come from the engine's own placements. A failure is
  // recorded and yields nullptr, so callers must assert the result before using it.
  static std::unique_ptr<World> open_world(std::optional<std::string> bake = std::nullopt) {
    serve::WorldOptions options;
    options.dat_dir = dat_dir();
    options.region_id = baker::kDefaultRegionId;
    options.bake_dir = std::move(bake);
    auto world = World::open(options);
    EXPECT_TRUE(world.has_value()) << (world ? "" : world.error().chain().front());
    return world ? std::move(*world) : nullptr;
  }
};

Canvas decode(const serve::Answer& answer) {
  EXPECT_EQ(answer.status, 200) << *answer.body;
  auto canvas = raster::decode_png(
      std::span(reinterpret_cast<const std::uint8_t*>(answer.body->data()), answer.body->size()));
  EXPECT_TRUE(canvas.has_value());
  // The one-pixel canvas is just a return value for a failure that is already recorded above.
  return canvas ? std::move(*canvas) : Canvas(1, 1, Rgb{});
}

// The tile of zoom z holding the landblock's north-west corner.
std::pair<int, int> tile_of(int z, std::uint16_t lb) {
  // Rows count from the north while the low byte of the id counts from the south, hence 255 minus
  // it. For 0xA9B4 at zoom 5, column 169 * 32 / 256 gives 21 and row 75 * 32 / 256 gives 9.
  return {((lb >> 8) << z) / 256, ((255 - (lb & 0xFF)) << z) / 256};
}

// Waits for the archives' digests (made in the background) to name the tile.
std::string etag_of(World& world, int z, int x, int y) {
  // Waits at most about 30 seconds, 600 tries 50 ms apart. An empty result means that no ETag came
  // in that time, so callers check for it before they compare tags.
  for (int i = 0; i < 600; ++i) {
    const serve::Answer answer = world.tile(z, x, y);
    if (!answer.etag.empty()) return answer.etag;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}

TEST_F(TilePyramidTest, ALowZoomTileIsItsFourChildrenAveragedDown) {
  auto world = open_world();
  ASSERT_TRUE(world);
  // From the lowest zoom drawn down, and the tiles around the world's edge (blank children) too.
  for (int z = 2; z >= 0; --z) {
    const auto [x, y] = tile_of(z, kMiddle);
    SCOPED_TRACE(fmt::format("tile {}/{}/{}", z, x, y));
    const Canvas parent = decode(world->tile(z, x, y));
    std::vector<Canvas> children;
    // Bit 0 of c picks the column and bit 1 the row, giving north-west, north-east, south-west,
    // south-east. The index computed from px and py below relies on this order.
    for (int c = 0; c < 4; ++c)
      children.push_back(decode(world->tile(z + 1, 2 * x + (c & 1), 2 * y + (c >> 1))));
    for (int py = 0; py < 256; ++py)
      for (int px = 0; px < 256; ++px) {
        const Canvas& child = children[static_cast<std::size_t>((py / 128) * 2 + px / 128)];
        // Each parent pixel covers a 2 by 2 block of one child. Pixel (130, 5) falls in child 1,
        // the north-east one, and averages the block that starts at (4, 10).
        const int cx = 2 * (px % 128), cy = 2 * (py % 128);
        const auto mean = [&](auto channel) {
          const int sum = channel(child.at(cx, cy)) + channel(child.at(cx + 1, cy)) +
                          channel(child.at(cx, cy + 1)) + channel(child.at(cx + 1, cy + 1));
          // Adding 2 before the division rounds to nearest with halves going up: a sum of 9 gives
          // 2 and a sum of 10 gives 3. The largest sum, 1020, gives 255, so the cast loses
          // nothing.
          return static_cast<std::uint8_t>((sum + 2) / 4);
        };
        const Rgb want{mean([](Rgb p) { return p.r; }), mean([](Rgb p) { return p.g; }),
                       mean([](Rgb p) { return p.b; })};
        // ASSERT ends the test at the first wrong pixel, where EXPECT could report 65536 of them
        // for one tile.
        ASSERT_EQ(tools::rgb_text(parent.at(px, py)), tools::rgb_text(want))
            << fmt::format("pixel ({}, {})", px, py);
      }
  }
}

// The density zooms drawn directly are the map's drawing of each landblock
// under the tile, encoded as any picture: the same bytes.
TEST_F(TilePyramidTest, DrawnZoomsAreTheMapDrawingByteForByte) {
  auto world = open_world();
  ASSERT_TRUE(world);
  auto baker = baker::Baker::open(dat_dir());
  ASSERT_TRUE(baker.has_value());
  const auto colours = pictures::terrain_colours(pictures::terrain_type_names(baker->region()));
  for (const int z : {3, 5, 7}) {
    const auto [x, y] = tile_of(z, kMiddle);
    SCOPED_TRACE(fmt::format("tile {}/{}/{}", z, x, y));
    const pictures::TileLayout layout{.zoom = z};
    Canvas canvas(256, 256, pictures::palette::kNoLandblock);
    for (const std::uint16_t lb : kLandblocks) {
      // The landblock's corner in pixels relative to this tile. It is negative when the landblock
      // begins in a tile further west or north, so the skip below tests both ends and keeps
      // landblocks that overlap only in part.
      const int left = layout.left_of(lb) - x * 256, top = layout.top_of(lb) - y * 256;
      if (left >= 256 || top >= 256 || left + layout.landblock_px() <= 0 ||
          top + layout.landblock_px() <= 0)
        continue;
      auto inputs = baker->load_landblock(lb);
      // Both layers are checked because `**inputs` below goes through the load's result and then
      // through the optional landblock inside it.
      ASSERT_TRUE(inputs && *inputs);
      // Placing and drawing must use the same mode as the world, which open_world() leaves at its
      // default; another mode could place other objects and change the bytes.
      auto placed = baker->place(**inputs, scenery_bake::BakeMode::kAceCompat);
      ASSERT_TRUE(placed.has_value());
      pictures::draw_map_landblock(canvas, layout.frame(lb, x * 256, y * 256),
                                   baker->scene_tables(), **inputs, *placed,
                                   scenery_bake::BakeMode::kAceCompat, colours);
    }
    auto png = pictures::png_file(canvas);
    ASSERT_TRUE(png.has_value());
    EXPECT_TRUE(*world->tile(z, x, y).body == *png);
  }
}

TEST_F(TilePyramidTest, ETagsNameTheArchivesTheBakeAndTheFilesRead) {
  ScratchDir copy;
  std::filesystem::copy(reference("ace-compat"), copy.path(),
                        std::filesystem::copy_options::recursive);
  const auto [x9, y9] = tile_of(9, kMiddle);
  std::string engine_low, bake_low, before, after;
  {
    auto world = open_world();
    ASSERT_TRUE(world);
    engine_low = etag_of(*world, 1, 1, 0);
    ASSERT_FALSE(engine_low.empty());
    EXPECT_EQ(world->tile(1, 1, 0).etag, engine_low) << "the same tile again";
  }
  {
    auto world = open_world(copy.str());
    ASSERT_TRUE(world);
    bake_low = etag_of(*world, 1, 1, 0);
    before = etag_of(*world, 9, x9, y9);
    // The file written again (same bytes, a new file): only the tiles that read it change.
    const std::string text = read_file(copy / placement(kMiddle));
    // Removing the file first makes the next write create a new one instead of refilling the old.
    // As the text is the same, a tag made from the content alone would not change.
    std::filesystem::remove(copy / placement(kMiddle));
    write_file(copy / placement(kMiddle), text);
    // Asked once, without etag_of(): the same world has already named this tile, so its digests
    // are ready and the new file must show in the very next answer.
    after = world->tile(9, x9, y9).etag;
  }
  EXPECT_NE(bake_low, engine_low) << "a bake is another version of the tiles than the engine";
  EXPECT_FALSE(before.empty());
  EXPECT_FALSE(after.empty());
  EXPECT_NE(before, after);
}

TEST_F(TilePyramidTest, ADamagedFileMarksItsLandblockAndTheRestIsDrawn) {
  ScratchDir copy;
  std::filesystem::copy(reference("ace-compat"), copy.path(),
                        std::filesystem::copy_options::recursive);
  std::string text = read_file(copy / placement(kMiddle));
  // The search finds the opening quote of the key, which is four characters long with its colon,
  // so + 5 is the second character of the value. The sidecar is not rewritten and no longer
  // matches.
  text[text.find("\"x\":") + 5] ^= 1;
  write_file(copy / placement(kMiddle), text);
  auto damaged = open_world(copy.str());
  auto sound = open_world(reference("ace-compat"));
  ASSERT_TRUE(damaged && sound);
  for (const int z : {9, 6, 1}) {
    const auto [x, y] = tile_of(z, kMiddle);
    SCOPED_TRACE(fmt::format("tile {}/{}/{}", z, x, y));
    const serve::Answer answer = damaged->tile(z, x, y);
    ASSERT_EQ(answer.status, 200) << *answer.body;
    EXPECT_EQ(answer.etag, "") << "a marked tile is not kept by browsers";
    const Canvas got = decode(answer), want = decode(sound->tile(z, x, y));
    // A landblock is 2^z pixels wide at zoom z. At zoom 6 the tile is (42, 18) and the landblock
    // fills 64 pixels from left 64 and top 192; at zoom 9 it is 512 wide and covers the whole
    // tile, so every pixel counts as inside.
    const int side = 1 << z, left = ((kMiddle >> 8) << z) - x * 256,
              top = ((255 - (kMiddle & 0xFF)) << z) - y * 256;
    std::size_t inside = 0, outside = 0;
    for (int py = 0; py < 256; ++py)
      for (int px = 0; px < 256; ++px) {
        const bool in = px >= left && px < left + side && py >= top && py < top + side;
        if (got.at(px, py) != want.at(px, py)) ++(in ? inside : outside);
      }
    EXPECT_GT(inside, 0u) << "the landblock is marked";
    // At object zooms the landblock's objects reaching its neighbours are not drawn either.
    if (z < 8) {
      EXPECT_EQ(outside, 0u) << "the other landblocks are drawn as before";
    }
  }
}

}  // namespace
}  // namespace stavemoor::testing
