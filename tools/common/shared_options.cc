/*
 * Defines command-line arguments and options that add themselves to a CLI11 app, along with strict
 * and lenient readers for hexadecimal ids. The option functions bind to variables of the caller,
 * which must outlive the parsing because CLI11 writes to them then. The id readers return nullopt
 * on bad text and leave the wording of the error to the caller.
 */
#include "common/shared_options.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "common/cli_support.h"
#include "common/hex_parse.h"
#include "stavemoor/baker/archive_files.h"
#include "stavemoor/common/text.h"
#include "stavemoor/scenery_bake/bake_mode.h"

namespace stavemoor::tools {

CLI::Option* add_dat_dir_argument(CLI::App& app, std::string& dat_dir) {
  return app
      .add_option("DAT_DIR", dat_dir,
                  "Directory holding client_portal.dat, client_cell_1.dat and "
                  "client_local_English.dat")
      ->type_name("DIR")
      ->required();
}

CLI::Option* add_landblock_argument(CLI::App& app, std::string& landblock) {
  return app.add_option("LB", landblock, "Landblock id, e.g. 0xA9B4")->type_name("LB")->required();
}

std::optional<std::uint16_t> parse_landblock_id(std::string_view text) {
  const auto id = parse_hex_u32(text);
  // Unparsable text and ids above 0xFFFF give the same nullopt, so the caller cannot tell them
  // apart.
  if (!id || *id > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(*id);
}

std::optional<std::uint32_t> parse_plain_hex(std::string_view text, std::size_t max_digits) {
  // Requires "0x" or "0X" and 1 to max_digits digits. With a maximum of 4, "0xA9B4" fits in 6
  // characters, while "0x0A9B4" has 7 and is refused despite its leading zero.
  if (text.size() < 3 || text.size() > 2 + max_digits || max_digits > 8 || text[0] != '0' ||
      (text[1] != 'x' && text[1] != 'X'))
    return std::nullopt;
  text.remove_prefix(2);
  const auto is_hex = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  if (!std::all_of(text.begin(), text.end(), is_hex)) return std::nullopt;
  std::uint32_t value = 0;
  // The result code needs no check: the text is nonempty, all hex digits, and at most 8 of them,
  // which fits 32 bits.
  std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return value;
}

std::optional<std::uint16_t> parse_plain_landblock_id(std::string_view text) {
  const auto id = parse_plain_hex(text, 4);
  if (!id) return std::nullopt;
  return static_cast<std::uint16_t>(*id);
}

std::string landblock_id_problem(std::string_view typed) {
  return fmt::format("LB `{}`: expected a landblock id, four hex digits such as 0xA9B4",
                     lossy_utf8(typed));
}

CLI::Option* add_mode_option(CLI::App& app, scenery_bake::BakeMode& mode) {
  // The spellings the bake accepts, the two names offered.
  auto check = [](std::string& text) {
    return scenery_bake::parse_bake_mode(text)
               ? std::string()
               : unknown_value_text("mode", text, {"ace-compat", "strict"});
  };
  const auto take = [&mode](const std::string& text) {
    // CLI11 runs the validator before this callback, so rejected text ends in an error and leaves
    // `mode` as it was.
    if (const auto parsed = scenery_bake::parse_bake_mode(text)) mode = *parsed;
  };
  return app.add_option_function<std::string>("--mode", take, "Bake mode: ace-compat|strict")
      ->type_name("MODE")
      ->check(CLI::Validator(check, "", "bake mode"))
      ->default_str(std::string(scenery_bake::to_string(mode)));
}

std::string default_region_text() { return fmt::format("0x{:08X}", baker::kDefaultRegionId); }

CLI::Option* add_region_option(CLI::App& app, std::string& region, const std::string& help) {
  // capture_default_str reads `region` at this moment, so the caller must set its default before
  // adding the option.
  return app.add_option("--region-did", region, help)->type_name("ID")->capture_default_str();
}

}  // namespace stavemoor::tools
