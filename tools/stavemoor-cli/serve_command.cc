/*
 * Declares the options of the serve subcommand, checks them and starts the web server. run_serve
 * copies the arguments into WorldOptions, checks any bakes against the archives, opens the World
 * and hands it to run_server. The bake check comes before the World is opened because it can
 * change the mode and add warnings that the World is opened with.
 */
#include "serve_command.h"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <thread>

#include "bake_choice.h"
#include "picture_args.h"
#include "serve_http.h"
#include "stavemoor/common/text.h"
#include "stavemoor/serve/world.h"

namespace stavemoor::tools {

void add_serve_options(CLI::App& sub, ServeArgs& args) {
  add_dat_dir_argument(sub, args.dat_dir);
  refuse_empty(sub.add_option("--compare", args.compare,
                              "Show where this second bake directory differs from --bake")
                   ->type_name("DIR"));
  add_bake_mode_option(sub, args.mode, args.mode_given);
  add_bake_options(sub, args.bake, args.allow_other_archives);
  add_region_option(sub, args.region);
  sub.add_option(
         "--listen", args.listen,
         "Address and port to listen on; port 0 picks a free one (printed on stdout, with a token "
         "off loopback)")
      ->type_name("ADDR:PORT")
      ->capture_default_str();
  // No default is captured into the help here, since the stored default is 0, which run_serve
  // replaces with a number taken from the machine.
  sub.add_option(
         "--renderers", args.renderers,
         "Drawings at once, each with its own archives and caches (default: the cores, at most 8)")
      ->type_name("N");
  sub.add_option("--cache-mib", args.cache_mib, "Memory for drawn tiles and answers, in MiB")
      ->type_name("N")
      ->capture_default_str();
}

// The order runs from cheap to costly: argument checks, then the bake check, then opening the
// World. The call to run_server comes last, and 0 is returned only if it succeeds.
int run_serve(const ServeArgs& args) {
  constexpr std::string_view kName = "serve";
  serve::WorldOptions options;
  options.dat_dir = args.dat_dir;
  options.mode = args.mode;
  const auto region = parse_region_option(kName, args.region);
  if (!region) return region.error();
  options.region_id = *region;
  // An unusable address is refused here, before an archive is opened; the port may be 0, for a
  // free one.
  const auto address = serve::parse_listen_address(args.listen);
  if (!address)
    return usage_error(
        kName, fmt::format("--listen `{}`: expected ADDR:PORT, e.g. 127.0.0.1:8080 or [::1]:0",
                           lossy_utf8(args.listen)));
  if (!args.bake.empty()) options.bake_dir = args.bake;
  // Relies on options.bake_dir being set just above, since a comparison needs both sides.
  if (!args.compare.empty()) {
    if (!options.bake_dir)
      return usage_error(kName, "--compare needs --bake: the diff is of two bakes");
    options.compare_dir = args.compare;
  }
  // There is no lower test because 0 is the value for "not given" and is replaced below.
  if (args.renderers > 64)
    return usage_error(kName, fmt::format("--renderers `{}`: expected 1 to 64", args.renderers));
  if (args.cache_mib < 1 || args.cache_mib > 65536)
    return usage_error(kName, fmt::format("--cache-mib `{}`: expected 1 to 65536", args.cache_mib));
  // hardware_concurrency may return 0 when the count is unknown, and the clamp turns that into 1.
  // With 16 cores the result is 8; a value from --renderers skips the clamp and may go up to 64.
  options.renderers = args.renderers != 0 ? args.renderers
                                          : std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  // The value is widened before the shift: 65536 MiB is 68719476736 bytes, which overflows 32
  // bits. The default 256 gives 268435456.
  options.cache_bytes = std::size_t{args.cache_mib} << 20;

  if (options.bake_dir) {
    // The bakers of the world open the archives again; this one only
    // checks that the bakes belong to them.
    auto baker = baker::Baker::open(args.dat_dir, *region);
    if (!baker) return report_failure(std::move(baker).error().context("serve"));
    auto chosen = choose_bakes(kName, bake_choice_of(args), options.compare_dir, *baker);
    if (!chosen) return chosen.error();
    // The mode that goes with the bake replaces the one taken from the command line, in time for
    // World::open.
    options.mode = chosen->bake.mode;
    options.warnings.insert(options.warnings.end(), chosen->warnings.begin(),
                            chosen->warnings.end());
  }

  // The baker used for the check is gone by now, as its scope has closed.
  auto world = serve::World::open(options);
  if (!world) return report_failure(std::move(world).error().context("serve"));
  serve::ServerLimits limits;
  // Four threads for each renderer, but at least 16: one renderer gives 16, eight give 32 and 64
  // give 256.
  limits.threads = std::max(16u, options.renderers * 4);
  auto served = serve::run_server(**world, *address, limits, std::cout);
  if (!served) return report_failure(std::move(served).error().context("serve"));
  return 0;
}

}  // namespace stavemoor::tools
