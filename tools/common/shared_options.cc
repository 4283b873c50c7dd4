#include "common/shared_options.h"

#include <fmt/format.h>

#include "common/hex_parse.h"
#include "stavemoor/baker/archive_files.h"

namespace stavemoor::tools {

CLI::Option* add_dat_dir_argument(CLI::App& app, std::string& dat_dir) {
  return app.add_option("DAT_DIR", dat_dir, "Directory holding the client archives")
      ->type_name("DIR")
      ->required();
}

CLI::Option* add_landblock_argument(CLI::App& app, std::string& landblock) {
  return app.add_option("LB", landblock, "Landblock id, e.g. 0xA9B4")->type_name("LB")->required();
}

std::optional<std::uint16_t> parse_landblock_id(std::string_view text) {
  const auto id = parse_hex_u32(text);
  if (!id || *id > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(*id);
}

CLI::Option* add_mode_option(CLI::App& app, std::string& mode) {
  return app.add_option("--mode", mode, "Bake mode: ace-compat or strict")
      ->type_name("MODE")
      ->capture_default_str();
}

std::string default_region_text() { return fmt::format("0x{:08X}", baker::kDefaultRegionId); }

CLI::Option* add_region_option(CLI::App& app, std::string& region, const std::string& help) {
  return app.add_option("--region-did", region, help)->type_name("DID")->capture_default_str();
}

}  // namespace stavemoor::tools
