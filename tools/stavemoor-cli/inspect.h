// `stavemoor inspect`: one decoded record as JSON, or an archive's directory
// as JSON lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stavemoor/common/error.h"
#include "stavemoor/dat/dat_database.h"
#include "stavemoor/record_json/inspect_record.h"
#include "stavemoor/record_json/json_values.h"
#include "stavemoor/record_json/record_json.h"

namespace CLI {
class App;
}

namespace stavemoor::tools {

using record_json::ArchiveKind;
using record_json::Json;
using record_json::RecordType;

using record_json::inspect_record;
using record_json::list_records;

// Holds the options as typed. The callbacks that add_inspect_options registers write into it by
// reference, so one instance must last from there until run_inspect.
struct InspectArgs {
  // The id stays text until run_inspect parses it, so that a usage error can quote what was typed.
  std::string dat_dir, id;
  // Empty when --archive was not given; passed on unchanged.
  std::optional<ArchiveKind> archive;
  std::optional<RecordType> type;
  bool list = false, compact = false;
};

void add_inspect_options(CLI::App& sub, InspectArgs& args);
int run_inspect(const InspectArgs& args);

}  // namespace stavemoor::tools
