// The GeoPackage writer behind open_export_writer (export_writer.h).
#pragma once

#include <memory>
#include <string>

#include "stavemoor/common/error.h"
#include "stavemoor/export/export_writer.h"

namespace stavemoor::exports {

[[nodiscard]] Result<std::unique_ptr<ExportWriter>> open_gpkg_writer(const std::string& out);

}  // namespace stavemoor::exports
