#include "stavemoor/worldgen/world_options.h"

namespace stavemoor::worldgen {
namespace {}  // namespace

std::optional<WorldOptions> preset(std::string_view name) {
  WorldOptions o;
  if (name == "tiny") {
    // A 3 x 3 block and a handful of models: under 1 MiB, no filler.
    o.x_lo = 0xA8, o.x_hi = 0xAA, o.y_lo = 0xB3, o.y_hi = 0xB5;
    o.gfx_objs = 36, o.setup_models = 10, o.scenes = 24, o.scene_types = 16;
  } else if (name == "small") {
    o.x_lo = 0xA0, o.x_hi = 0xAF, o.y_lo = 0xB0, o.y_hi = 0xBF;
    o.gfx_objs = 300, o.setup_models = 60, o.scenes = 120, o.scene_types = 48;
    o.portal_bytes = 8 * kMiB, o.cell_bytes = 4 * kMiB, o.local_bytes = 1 * kMiB;
  } else if (name == "medium") {
    o.x_lo = 0x80, o.x_hi = 0xBF, o.y_lo = 0x80, o.y_hi = 0xBF;
    o.gfx_objs = 1500, o.setup_models = 300, o.scenes = 300, o.scene_types = 100;
    o.portal_bytes = 64 * kMiB, o.cell_bytes = 48 * kMiB, o.local_bytes = 12 * kMiB;
  } else if (name == "retail") {
    // Every landblock of the grid and archives of the sizes a client ships.
    o.x_lo = 0x00, o.x_hi = kMaxLandblockIndex, o.y_lo = 0x00, o.y_hi = kMaxLandblockIndex;
    o.gfx_objs = 4000, o.setup_models = 800, o.scenes = 420, o.scene_types = 120;
    o.portal_bytes = 500 * kMiB, o.cell_bytes = 400 * kMiB, o.local_bytes = 100 * kMiB;
  } else {
    return std::nullopt;
  }
  return o;
}

}  // namespace stavemoor::worldgen
