#include "stavemoor/export/placement_row.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <numbers>

#include "stavemoor/baker/placement_line.h"
#include "stavemoor/pictures/landblock_view.h"

namespace stavemoor::exports {

double heading_degrees(const scenery_bake::Placement& p) {
  const double h = std::fmod(pictures::yaw_of(p) * 180 / std::numbers::pi + 360, 360);
  // fmod of a value just below 360 can round up to 360 itself.
  return h >= 360 ? 0 : h;
}

PlacementRow placement_row(std::uint16_t landblock, std::uint32_t index,
                           const scenery_bake::Placement& p) {
  return {.landblock = landblock,
          .placement = index,
          .p = p,
          .world_x = (landblock >> 8) * kLandblockMetres + double{p.x},
          .world_y = (landblock & 0xFF) * kLandblockMetres + double{p.y},
          .heading = heading_degrees(p)};
}

void append_fixed6(std::string& out, double value) {
  if (!std::isfinite(value)) return;
  // As the placement files: only an exact zero loses its sign.
  if (value == 0) value = 0;
  char text[400];
  // to_chars with a precision is exact, as printf's %.6f.
  const auto [end, ec] =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
  if (ec != std::errc{}) return;
  out.append(text, end);
}

namespace {

void set_float(std::string& cell, float value) {
  cell.clear();
  if (std::isfinite(value)) cell = baker::format_fixed6(value);
}

void set_double(std::string& cell, double value) {
  cell.clear();
  append_fixed6(cell, value);
}

void set_unsigned(std::string& cell, std::uint64_t value) {
  char text[24];
  cell.assign(text, std::to_chars(text, text + sizeof text, value).ptr);
}

}  // namespace

void row_cells(const PlacementRow& row, RowCells& out) {
  auto& c = out.cells;
  c[0] = fmt::format("0x{:04X}", row.landblock);
  set_unsigned(c[1], row.placement);
  c[2] = fmt::format("0x{:08X}", row.p.obj_id);
  set_double(c[3], row.world_x);
  set_double(c[4], row.world_y);
  set_float(c[5], row.p.x);
  set_float(c[6], row.p.y);
  set_float(c[7], row.p.z);
  set_float(c[8], row.p.qw);
  set_float(c[9], row.p.qx);
  set_float(c[10], row.p.qy);
  set_float(c[11], row.p.qz);
  set_float(c[12], row.p.scale);
  // Six decimals can round a heading just below 360 up to it; it is 0 then.
  set_double(c[13], row.heading);
  if (c[13] == "360.000000") c[13] = "0.000000";
  set_unsigned(c[14], row.p.source_cell_x);
  set_unsigned(c[15], row.p.source_cell_y);
  set_unsigned(c[16], row.p.source_obj_idx);
}

}  // namespace stavemoor::exports
