// The options several commands take, each declared once with its name, value
// name and help, and read back the same way everywhere.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "stavemoor/scenery_bake/bake_mode.h"

namespace stavemoor::tools {

// DAT_DIR: the directory holding the client archives (required).
CLI::Option* add_dat_dir_argument(CLI::App& app, std::string& dat_dir);

// LB: one landblock id in hex (required).
CLI::Option* add_landblock_argument(CLI::App& app, std::string& landblock);
// A 16-bit landblock id in hex ("0xA9B4"), as a command line takes it
// (spaces round it and a repeated or missing 0x allowed, as parse_hex_u32).
[[nodiscard]] std::optional<std::uint16_t> parse_landblock_id(std::string_view text);
// The same id in its plain spelling alone, as a URL's path holds it: "0x"
// (or "0X") and one to four hex digits.
[[nodiscard]] std::optional<std::uint16_t> parse_plain_landblock_id(std::string_view text);
// "0x" (or "0X") and one to `max_digits` (at most 8) hex digits.
[[nodiscard]] std::optional<std::uint32_t> parse_plain_hex(std::string_view text,
                                                           std::size_t max_digits);
// Why `typed` is no landblock id, naming it: "LB `0x1FFFF`: expected ...".
[[nodiscard]] std::string landblock_id_problem(std::string_view typed);

// --mode MODE into `mode`, its value beforehand shown as the default; a name
// the bake does not take is refused while the arguments are parsed.
CLI::Option* add_mode_option(CLI::App& app, scenery_bake::BakeMode& mode);

// --region-did DID, the game's main Region by default.
[[nodiscard]] std::string default_region_text();
CLI::Option* add_region_option(CLI::App& app, std::string& region,
                               const std::string& help = "Region record id");

}  // namespace stavemoor::tools
