// CSV (RFC 4180: a header line, LF line ends) and GeoJSON (one
// FeatureCollection of Point features at [world_x, world_y, z]).
#include <fmt/format.h>

#include "gpkg_writer.h"
#include "stavemoor/export/export_writer.h"
#include "stavemoor/export/placement_row.h"
#include "text_output.h"

namespace stavemoor::exports {

// The text cells hold hex ids and numbers only: no character CSV or JSON
// would need to quote or escape.
class CsvWriter final : public ExportWriter {
 public:
  // The header waits in the buffer, so an export without rows still commits its header line. The
  // reference is taken from out_, since `out` has been moved from.
  explicit CsvWriter(TextOutput out) : out_(std::move(out)) {
    std::string& b = out_.buffer();
    for (std::size_t i = 0; i < kColumns.size(); ++i) {
      if (i > 0) b += ',';
      b += kColumns[i];
    }
    b += '\n';
  }

  Result<void> landblock(const LandblockRows& rows) override {
    std::string& b = out_.buffer();
    for (std::size_t i = 0; i < rows.placements.size(); ++i) {
      row_cells(placement_row(rows.landblock, static_cast<std::uint32_t>(i), rows.placements[i]),
                cells_);
      for (std::size_t c = 0; c < cells_.cells.size(); ++c) {
        if (c > 0) b += ',';
        b += cells_.cells[c];
      }
      b += '\n';
      // Checked after a whole row, so a flush here never splits one.
      STAVEMOOR_RETURN_IF_ERROR(out_.maybe_flush());
    }
    return {};
  }

  Result<void> finish() override { return out_.commit(); }

 private:
  TextOutput out_;
  RowCells cells_;
};

// Streams one JSON document: the constructor opens the features array, landblock() appends to it
// and finish() closes it, so the text is valid JSON only after finish().
class GeoJsonWriter final : public ExportWriter {
 public:
  explicit GeoJsonWriter(TextOutput out) : out_(std::move(out)) {
    out_.buffer() += "{\"type\":\"FeatureCollection\",\"features\":[";
  }

  Result<void> landblock(const LandblockRows& rows) override {
    std::string& b = out_.buffer();
    for (std::size_t i = 0; i < rows.placements.size(); ++i) {
      const PlacementRow row =
          placement_row(rows.landblock, static_cast<std::uint32_t>(i), rows.placements[i]);
      row_cells(row, cells_);
      const auto& c = cells_.cells;
      // The comma goes before a feature, as the writer cannot know which one is last. first_ is a
      // member because the list runs on across landblocks.
      b += first_ ? "\n" : ",\n";
      first_ = false;
      b += "{\"type\":\"Feature\",\"geometry\":";
      // z is the file's value: a position needs all three numbers.
      if (c[3].empty() || c[4].empty() || c[7].empty()) {
        // GeoJSON allows a null geometry, so the row still keeps its properties.
        b += "null";
      } else {
        b += "{\"type\":\"Point\",\"coordinates\":[";
        // 3, 4 and 7 are positions in kColumns; reordering the columns means changing them here.
        b += c[3], b += ',', b += c[4], b += ',', b += c[7], b += "]}";
      }
      b += ",\"properties\":{";
      for (std::size_t k = 0; k < c.size(); ++k) {
        if (k > 0) b += ',';
        b += '"', b += kColumns[k], b += "\":";
        // An empty text cell becomes an empty string, an empty number null.
        if (RowCells::kIsText[k])
          b += '"', b += c[k], b += '"';
        else
          b += c[k].empty() ? std::string_view("null") : std::string_view(c[k]);
      }
      b += "}}";
      STAVEMOOR_RETURN_IF_ERROR(out_.maybe_flush());
    }
    return {};
  }

  Result<void> finish() override {
    // With no features this still closes a valid, empty array.
    out_.buffer() += "\n]}\n";
    return out_.commit();
  }

 private:
  TextOutput out_;
  RowCells cells_;
  bool first_ = true;
};

std::string_view to_string(ExportFormat format) {
  switch (format) {
    case ExportFormat::kGpkg:
      return "gpkg";
    case ExportFormat::kCsv:
      return "csv";
    case ExportFormat::kGeoJson:
      return "geojson";
    case ExportFormat::kGlb:
      return "glb";
  }
  return "?";
}

// Matches to_string() exactly, case included. A new format must join this list as well as the
// switch, or its name is not recognised.
std::optional<ExportFormat> parse_export_format(std::string_view text) {
  for (const ExportFormat f :
       {ExportFormat::kGpkg, ExportFormat::kCsv, ExportFormat::kGeoJson, ExportFormat::kGlb})
    if (text == to_string(f)) return f;
  return std::nullopt;
}

// Formats that are not streamed as text are settled before a TextOutput is opened; past those
// checks, whatever is not CSV gets the GeoJSON writer.
Result<std::unique_ptr<ExportWriter>> open_export_writer(ExportFormat format,
                                                         const std::string& out) {
  if (format == ExportFormat::kGpkg) {
    if (out == "-")
      return std::unexpected(Error("a GeoPackage cannot be written to standard output"));
    return open_gpkg_writer(out);
  }
  if (format == ExportFormat::kGlb)
    return std::unexpected(Error("a glTF scene is built whole (build_glb), not row by row"));
  STAVEMOOR_ASSIGN_OR_RETURN(TextOutput text, TextOutput::open(out));
  if (format == ExportFormat::kCsv) return std::make_unique<CsvWriter>(std::move(text));
  return std::make_unique<GeoJsonWriter>(std::move(text));
}

}  // namespace stavemoor::exports
