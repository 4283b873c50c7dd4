// `stavemoor site`: every path a static copy of the map needs, asked of the
// same world model `serve` answers from, so each file holds the bytes the
// server sends for its path.
#include "site_command.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>

#include "bake_choice.h"
#include "common/landblock_spec.h"
#include "common/progress_line.h"
#include "picture_args.h"
#include "serve_assets.h"
#include "stavemoor/bake_dir/output_file.h"
#include "stavemoor/baker/user_words.h"
#include "stavemoor/common/text.h"
#include "stavemoor/raster/png_codec.h"
#include "stavemoor/record_json/json_values.h"
#include "stavemoor/serve/world.h"

namespace stavemoor::tools {
namespace {

namespace fs = std::filesystem;
using record_json::Json;
using stavemoor::serve::Answer;
using stavemoor::serve::World;

// Writes a map as a directory of plain files by asking an in-process World for each answer and
// saving its body under the path's name. run_site checks the arguments, opens the world, picks the
// rectangle of landblocks that get JSON, and hands a SitePlan to write_site, which fills a
// ".partial" directory. put_in_place renames that directory to its final name once write_site has
// succeeded, so a failed run leaves an earlier site as it was. The marker file ties the steps
// together: out_kind looks for it before a non-empty directory may be replaced or cleared.
constexpr std::string_view kName = "site";
// Marks a directory as a site this command wrote, which a later run may replace.
constexpr std::string_view kMarker = ".stavemoor-site";
// The landblocks whose JSON a site holds when not told: a rectangle of at
// most this side round the middle of the world.
constexpr int kDefaultJsonSide = 32;

// Landblock coordinates with both ends included, so a single landblock has x_lo == x_hi and y_lo
// == y_hi. y grows towards the top of the map.
struct Rect {
  int x_lo, y_lo, x_hi, y_hi;
};

// x and y run from 0 to 2^z - 1, with y counted down from the top of the map, the opposite way to
// a landblock's y.
struct Tile {
  int z, x, y;
};

// The tiles of a zoom that show any of `bounds` (with the overhang of
// objects at object zooms, as the server draws them).
std::vector<Tile> tiles_of(int z, const Rect& bounds) {
  // The world is 256 landblocks wide and a tile 256 pixels, so a landblock covers `side` pixels
  // each way at this zoom. At zoom 8 that is 256, one tile for one landblock; at zoom 0 it is one
  // pixel, and a single tile holds the world.
  const int side = 1 << z, world = 256 * side;
  // A twelfth of a landblock, rounded up: 22 pixels when side is 256. Without it the tiles that
  // hold only an overhang would be left out of the site.
  const int margin =
      z >= stavemoor::serve::kObjectZoom ? static_cast<int>(std::ceil(16.0 * side / 192)) : 0;
  // First and last pixel column, both included. At side 256 with x 10 to 12, a margin of 0 gives
  // 2560 to 3327 and so tiles 10 to 12; a margin of 22 gives 2538 to 3349 and so tiles 9 to 13.
  // The clamps keep a margin at the world's edge from naming tiles that don't exist.
  const int left = std::max(0, bounds.x_lo * side - margin),
            right = std::min(world - 1, (bounds.x_hi + 1) * side - 1 + margin);
  // Rows are flipped, since landblock y 255 is the top one: y_hi sets the first row and y_lo the
  // last. With y_hi 255 the top is row 0 before the margin.
  const int top = std::max(0, (255 - bounds.y_hi) * side - margin),
            bottom = std::min(world - 1, (256 - bounds.y_lo) * side - 1 + margin);
  std::vector<Tile> out;
  for (int x = left / 256; x <= right / 256; ++x)
    for (int y = top / 256; y <= bottom / 256; ++y) out.push_back({z, x, y});
  return out;
}

// Runs `work(i)` for i in 0..n-1 on `jobs` threads; the first error ends it.
Result<void> parallel_for(unsigned jobs, std::size_t n,
                          const std::function<Result<void>(std::size_t)>& work) {
  // Threads draw indexes from this shared counter, so a slow item holds up only its own thread. It
  // may run past n by one for each thread, which ends that thread's loop.
  std::atomic<std::size_t> next = 0;
  std::atomic<bool> failed = false;
  std::mutex mutex;
  std::optional<Error> first;
  // After an error no new item is begun, but those already running finish. The error kept is the
  // first to take the lock, not the one of the lowest index.
  const auto run = [&] {
    for (std::size_t i; !failed && (i = next++) < n;) {
      auto done = work(i);
      if (done) continue;
      const std::lock_guard lock(mutex);
      if (!first) first = std::move(done).error();
      failed = true;
    }
  };
  {
    // The calling thread works too, so the count starts at 1: with jobs 1 or n of 0 or 1 no thread
    // is started. The closing brace joins them all, so `first` can be read below without the lock.
    std::vector<std::jthread> threads;
    for (unsigned t = 1; t < std::min<std::size_t>(jobs, n); ++t) threads.emplace_back(run);
    run();
  }
  if (first) return std::unexpected(std::move(*first));
  return {};
}

// The file of a path the server answers; a path that is also the start of
// others ("api/diff" and "api/diff/0xA9B4") is a directory's index.html,
// which static hosts send for the path through a redirect.
std::string file_of(std::string_view path, bool has_children) {
  // The path must begin with a slash, which is cut off so that `dir / file` stays under dir; an
  // absolute right-hand side would replace it. "/" becomes "index.html", "/api/diff" with children
  // "api/diff/index.html", and "/api/diff/0xA9B4" keeps its name.
  std::string file(path.substr(1));
  if (file.empty() || has_children) file += file.empty() ? "index.html" : "/index.html";
  return file;
}

// Several threads call this at once, often for the same parent; a directory that already exists is
// no error to create_directories.
Result<void> write_bytes(const fs::path& file, std::string_view bytes) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec)
    return std::unexpected(
        Error(ErrorKind::kOutputNotWritable,
              fmt::format("create {}: {}", lossy_utf8(file.parent_path().string()), ec.message())));
  auto written = bake_dir::write_whole_file(file.string(), bytes);
  if (!written)
    return std::unexpected(std::move(written).error().or_kind(ErrorKind::kOutputNotWritable));
  return {};
}

// Writes the server's answer to `path`; an answer other than 200 fails the
// site, which should hold no path the server would refuse.
Result<void> write_answer(const fs::path& dir, std::string_view path, const Answer& answer,
                          bool has_children = false) {
  // Error bodies are expected to be JSON with an "error" text. Parsing is told not to throw, so a
  // body of another form fails is_object and is quoted as it stands.
  if (answer.status != 200) {
    std::string why = *answer.body;
    if (const Json body = Json::parse(why, nullptr, false);
        body.is_object() && body.contains("error"))
      why = body["error"].get<std::string>();
    return std::unexpected(Error(fmt::format("GET {}: {} {}", path, answer.status, why)));
  }
  return write_bytes(dir / file_of(path, has_children), *answer.body);
}

// What is at a path, as far as writing there goes: kAbsent, kEmpty and kSite may be taken over,
// kOther must be left alone and stops the run.
enum class OutKind { kAbsent, kEmpty, kSite, kOther };

// Links are not followed, neither for the directory nor for the marker: a link to a site is
// kOther, so a run replaces no directory through a link. A status that can't be read counts as
// kAbsent.
OutKind out_kind(const fs::path& out) {
  std::error_code ec;
  const auto status = fs::symlink_status(out, ec);
  if (ec || status.type() == fs::file_type::not_found) return OutKind::kAbsent;
  if (status.type() != fs::file_type::directory) return OutKind::kOther;
  if (fs::is_empty(out, ec) && !ec) return OutKind::kEmpty;
  if (fs::is_regular_file(fs::symlink_status(out / kMarker, ec))) return OutKind::kSite;
  return OutKind::kOther;
}

Error not_writable(std::string what, const fs::path& path, const std::error_code& ec) {
  return Error(ErrorKind::kOutputNotWritable,
               fmt::format("{} {}: {}", what, lossy_utf8(path.string()), ec.message()));
}

// Puts the finished `partial` at `out`: renamed over an empty directory, or
// over a previous site, which is moved aside first and removed after.
Result<void> put_in_place(const fs::path& partial, const fs::path& out) {
  // run_site looked at `out` before the drawing began, which can be long ago by now, so it is
  // looked at again.
  std::error_code ec;
  const OutKind kind = out_kind(out);
  if (kind == OutKind::kOther)
    return std::unexpected(
        Error(ErrorKind::kOutputNotWritable,
              fmt::format("{} is not empty and not a site: it was changed while the site was made",
                          lossy_utf8(out.string()))));
  // fs::remove takes a directory only while it is empty, so a file put there since the check makes
  // this fail rather than be lost.
  if (kind == OutKind::kEmpty && (fs::remove(out, ec), ec))
    return std::unexpected(not_writable("remove", out, ec));
  // The suffix joins the last name instead of adding a level: "map" gives "map.old".
  fs::path old = out;
  old += ".old";
  if (kind == OutKind::kSite) {
    // An ".old" that holds a site is left from a run that stopped before its last step. Anything
    // else under that name is not cleared, and if it is a non-empty directory the rename below
    // fails.
    if (out_kind(old) == OutKind::kSite) fs::remove_all(old, ec);
    if (fs::rename(out, old, ec); ec) return std::unexpected(not_writable("rename", out, ec));
  }
  // Between the two renames nothing is at `out`. If this one fails, the earlier site is still
  // whole under its ".old" name.
  if (fs::rename(partial, out, ec); ec) return std::unexpected(not_writable("rename", partial, ec));
  if (kind == OutKind::kSite && (fs::remove_all(old, ec), ec))
    return std::unexpected(not_writable("remove", old, ec));
  return {};
}

// The settled choices write_site works from; by now the ranges are checked and the defaults filled
// in.
struct SitePlan {
  int max_zoom = 8;
  unsigned jobs = 1;
  bool compare = false;
  // Empty when --landblocks is none: the site then has tiles but no landblock files.
  std::optional<Rect> json;  // the landblocks whose JSON the site holds
};

// `bytes` adds up the tiles' PNG bodies only, not the JSON or the page's files.
struct SiteCounts {
  std::size_t tiles = 0, landblocks = 0;
  std::uint64_t bytes = 0;
};

// Everything the site holds, written into `dir`.
Result<SiteCounts> write_site(World& world, const SitePlan& plan, const fs::path& dir) {
  SiteCounts counts;
  std::atomic<std::uint64_t> bytes = 0;
  // The world's own info answer supplies the bounds and the terrain map, so the tiles and
  // landblocks chosen here agree with what the page is told.
  STAVEMOOR_ASSIGN_OR_RETURN(Json info, [&]() -> Result<Json> {
    const Answer answer = world.info();
    Json parsed = Json::parse(*answer.body, nullptr, false);
    if (answer.status != 200 || !parsed.is_object())
      return std::unexpected(Error("the world's info answer is not JSON"));
    return parsed;
  }());
  const Json& b = info["bounds"];
  const Rect bounds{b[0].get<int>(), b[1].get<int>(), b[2].get<int>(), b[3].get<int>()};
  // Which landblocks have terrain: the page's own bitmap, read back.
  STAVEMOOR_ASSIGN_OR_RETURN(std::string terrain, [&]() -> Result<std::string> {
    // One bit for each of the 0x10000 landblock ids makes 8192 bytes. The size check is what lets
    // has_terrain index by any id without a check of its own.
    auto bits = raster::base64_decode(info["terrain"].get<std::string>());
    if (!bits || bits->size() != 0x10000 / 8)
      return std::unexpected(Error("the world's info answer has no terrain map"));
    return std::move(*bits);
  }());
  // The low bit comes first: id 0xA9B4 is bit 4 of byte 0x1536.
  const auto has_terrain = [&terrain](int lb) {
    return (static_cast<unsigned char>(terrain[lb >> 3]) >> (lb & 7)) & 1;
  };

  // The one answer that is changed before it is written: these keys tell the page what the site
  // holds. data_bounds is x_lo, y_lo, x_hi, y_hi, or null when there is no landblock JSON.
  info["static"] = true;
  info["max_zoom"] = plan.max_zoom;
  info["data_bounds"] =
      plan.json ? Json::array({plan.json->x_lo, plan.json->y_lo, plan.json->x_hi, plan.json->y_hi})
                : Json();
  STAVEMOOR_RETURN_IF_ERROR(write_bytes(dir / "api/info", record_json::dump_json(info)));
  for (const serve::EmbeddedFile& f : serve::embedded_files()) {
    // The 3D view is off in a static site: three.js stays out.
    if (f.route.find("three") != std::string_view::npos) continue;
    STAVEMOOR_RETURN_IF_ERROR(write_bytes(dir / file_of(f.route, false), f.bytes()));
  }

  // An id is x in the high byte and y in the low one, so x 0xA9 and y 0xB4 give 0xA9B4. Landblocks
  // of the rectangle without terrain are passed over and get no files.
  std::vector<std::uint16_t> landblocks;
  if (plan.json)
    for (int x = plan.json->x_lo; x <= plan.json->x_hi; ++x)
      for (int y = plan.json->y_lo; y <= plan.json->y_hi; ++y)
        if (has_terrain(x << 8 | y)) landblocks.push_back(static_cast<std::uint16_t>(x << 8 | y));
  // All levels are listed before the first tile is drawn, because the progress line needs the
  // total. levels[z] holds the tiles of zoom z.
  std::vector<std::vector<Tile>> levels;
  std::size_t total = landblocks.size();
  for (int z = 0; z <= plan.max_zoom; ++z) total += levels.emplace_back(tiles_of(z, bounds)).size();

  ProgressLine line(ProgressLine::End::kClear);
  std::mutex line_mutex;
  std::atomic<std::size_t> done = 0;
  // Called once for each tile and once for each landblock, whatever number of files the landblock
  // takes, to match `total`. The count is atomic and the lock guards only the line, so a run
  // without a progress line takes no lock.
  const auto step = [&] {
    const std::size_t now = ++done;
    if (!line.on()) return;
    const std::lock_guard lock(line_mutex);
    line.update(now, total, [&] {
      return fmt::format("site: {:3}% ({}/{} files)", now * 100 / total, now, total);
    });
  };
  // The highest zoom first: each zoom below the pyramid's base is averaged
  // down from the tiles just drawn, still in the world's cache.
  for (int z = plan.max_zoom; z >= 0; --z) {
    // parallel_for joins its threads before it returns, so no tile of the next lower zoom is asked
    // for until this whole zoom is written.
    const std::vector<Tile>& tiles = levels[static_cast<std::size_t>(z)];
    STAVEMOOR_RETURN_IF_ERROR(
        parallel_for(plan.jobs, tiles.size(), [&](std::size_t i) -> Result<void> {
          const Tile& t = tiles[i];
          const Answer answer = world.tile(t.z, t.x, t.y);
          STAVEMOOR_RETURN_IF_ERROR(
              write_answer(dir, fmt::format("/tiles/{}/{}/{}.png", t.z, t.x, t.y), answer));
          // Reached only for an answer of status 200, since write_answer returns an error for any
          // other.
          bytes += answer.body->size();
          step();
          return {};
        }));
    counts.tiles += tiles.size();
  }
  // The overview has children, the diffs of single landblocks written below, so it must be a
  // directory's index.html: a file named "api/diff" would stand in their way.
  if (plan.compare)
    STAVEMOOR_RETURN_IF_ERROR(write_answer(dir, "/api/diff", world.diff_overview(), true));
  STAVEMOOR_RETURN_IF_ERROR(
      parallel_for(plan.jobs, landblocks.size(), [&](std::size_t i) -> Result<void> {
        const std::uint16_t lb = landblocks[i];
        const std::string id = fmt::format("0x{:04X}", lb);
        // With a comparison "api/landblock/0xA9B4" becomes a directory, holding index.html and
        // "compared"; without one it is a plain file.
        STAVEMOOR_RETURN_IF_ERROR(
            write_answer(dir, "/api/landblock/" + id, world.landblock(lb), plan.compare));
        STAVEMOOR_RETURN_IF_ERROR(
            write_answer(dir, "/api/explain/" + id, world.explain(lb, false)));
        if (plan.compare) {
          STAVEMOOR_RETURN_IF_ERROR(
              write_answer(dir, "/api/landblock/" + id + "/compared", world.landblock(lb, true)));
          STAVEMOOR_RETURN_IF_ERROR(write_answer(dir, "/api/diff/" + id, world.diff(lb)));
        }
        step();
        return {};
      }));
  counts.landblocks = landblocks.size();
  counts.bytes = bytes;
  return counts;
}

// The JSON rectangle: --landblocks' bounding rectangle, "none", or by default
// at most kDefaultJsonSide square round the middle of the landblocks with terrain.
std::expected<std::optional<Rect>, int> json_rect(const SiteArgs& args, const Rect& bounds) {
  // The error is the exit code from usage_error, an empty optional means no JSON at all. `bounds`
  // matters only in this default case, which lets run_site call with an empty Rect just to check
  // the argument.
  if (!args.landblocks_given) {
    const auto middle = [](int lo, int hi) {
      // Bounds 0 to 255 give 112 to 143. An odd remainder goes to the high side: 10 to 50 gives 14
      // to 45, leaving out 4 below and 5 above. A world narrower than the limit is taken whole.
      const int side = std::min(hi - lo + 1, kDefaultJsonSide),
                first = lo + (hi - lo + 1 - side) / 2;
      return std::pair(first, first + side - 1);
    };
    const auto [x_lo, x_hi] = middle(bounds.x_lo, bounds.x_hi);
    const auto [y_lo, y_hi] = middle(bounds.y_lo, bounds.y_hi);
    return Rect{x_lo, y_lo, x_hi, y_hi};
  }
  if (trim_white_space(args.landblocks) == "none") return std::nullopt;
  auto list = expand_landblock_spec(args.landblocks);
  if (!list)
    return std::unexpected(usage_error(
        kName, fmt::format("--landblocks `{}`: {}", lossy_utf8(args.landblocks),
                           fmt::join(baker::in_user_words(list.error()).chain(), ": "))));
  if (list->empty())
    return std::unexpected(usage_error(
        kName, fmt::format("--landblocks `{}` names no landblock", lossy_utf8(args.landblocks))));
  // Starts inside out, so the first landblock sets all four sides; the empty list was refused
  // above. 0xA9B4 and 0xAB10 give x 0xA9 to 0xAB and y 0x10 to 0xB4, so 495 landblocks from a list
  // of two.
  Rect r{0xFF, 0xFF, 0, 0};
  for (const std::uint16_t lb : *list) {
    r.x_lo = std::min(r.x_lo, lb >> 8), r.x_hi = std::max(r.x_hi, lb >> 8);
    r.y_lo = std::min(r.y_lo, lb & 0xFF), r.y_hi = std::max(r.y_hi, lb & 0xFF);
  }
  return r;
}

}  // namespace

// The options write into `args` while the command line is parsed, so it must outlive the parse.
// Ranges and the tie between --compare and --bake are checked in run_site.
void add_site_options(CLI::App& sub, SiteArgs& args) {
  add_dat_dir_argument(sub, args.dat_dir);
  refuse_empty(
      sub.add_option("--out", args.out,
                     "Directory to write the site into (new, empty, or a site written before)")
          ->type_name("DIR")
          ->required());
  add_bake_options(sub, args.bake, args.allow_other_archives);
  refuse_empty(sub.add_option("--compare", args.compare,
                              "Add the diff layer of --bake against this second bake directory")
                   ->type_name("DIR"));
  sub.add_option("--landblocks", args.landblocks,
                 "The landblocks whose placements and why-panel counts the site holds: their "
                 "bounding rectangle, "
                 "or none (default: at most 32 x 32 round the middle of the world)")
      ->type_name("LB_SPEC")
      ->each([&args](const std::string&) { args.landblocks_given = true; });
  sub.add_option("--max-zoom", args.max_zoom, "The highest zoom of the tiles, 0 to 11")
      ->type_name("N")
      ->capture_default_str();
  sub.add_option("--jobs", args.jobs, "Tiles drawn at once (default: the cores, at most 8)")
      ->type_name("N");
  add_bake_mode_option(sub, args.mode, args.mode_given);
  add_region_option(sub, args.region);
}

// Returns the process's exit code. Mistakes in the arguments are reported before the archives are
// opened, and nothing on disk is touched until the world is open and the plan complete.
int run_site(const SiteArgs& args) {
  stavemoor::serve::WorldOptions options;
  options.dat_dir = args.dat_dir;
  options.mode = args.mode;
  // Only an answer's status and body are used here, so a tile's ETag would go nowhere.
  options.tile_etags = false;
  const auto region = parse_region_option(kName, args.region);
  if (!region) return region.error();
  options.region_id = *region;
  if (args.max_zoom < 0 || args.max_zoom > stavemoor::serve::kMaxZoom)
    return usage_error(kName, fmt::format("--max-zoom `{}`: expected 0 to {}", args.max_zoom,
                                          stavemoor::serve::kMaxZoom));
  if (args.jobs > 64)
    return usage_error(kName, fmt::format("--jobs `{}`: expected 1 to 64", args.jobs));
  if (!args.bake.empty()) options.bake_dir = args.bake;
  if (!args.compare.empty()) {
    if (!options.bake_dir)
      return usage_error(kName, "--compare needs --bake: the diff is of two bakes");
    options.compare_dir = args.compare;
  }
  if (args.landblocks_given) {
    // Checked before any work; the rectangle itself waits for the world's bounds.
    if (auto checked = json_rect(args, Rect{}); !checked) return checked.error();
  }
  const fs::path out(args.out);
  if (out_kind(out) == OutKind::kOther)
    return report_failure(
        Error(ErrorKind::kOutputNotWritable,
              fmt::format("{} is not empty and holds no {}: a site is written only into a new or "
                          "empty directory, or over a site written before",
                          lossy_utf8(args.out), kMarker)));
  // hardware_concurrency may return 0 when the count is unknown, which the clamp turns into 1; 16
  // cores give 8.
  const unsigned jobs =
      args.jobs != 0 ? args.jobs : std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  // As many renderers as threads that will ask for tiles.
  options.renderers = jobs;

  auto baker = baker::Baker::open(args.dat_dir, *region);
  if (!baker) return report_failure(std::move(baker).error().context("site"));
  if (options.bake_dir) {
    auto chosen = choose_bakes(kName, bake_choice_of(args), options.compare_dir, *baker);
    if (!chosen) return chosen.error();
    // The mode that goes with the chosen bake takes the place of the one set from the arguments
    // above.
    options.mode = chosen->bake.mode;
    // Said on the site's page, as serve says them.
    options.warnings.insert(options.warnings.end(), chosen->warnings.begin(),
                            chosen->warnings.end());
  }
  auto world = stavemoor::serve::World::open(options);
  if (!world) return report_failure(std::move(world).error().context("site"));

  SitePlan plan{.max_zoom = args.max_zoom,
                .jobs = jobs,
                .compare = options.compare_dir.has_value(),
                .json = {}};
  {
    const Json info = Json::parse(*(*world)->info().body, nullptr, false);
    const Json& b = info["bounds"];
    auto rect =
        json_rect(args, Rect{b[0].get<int>(), b[1].get<int>(), b[2].get<int>(), b[3].get<int>()});
    if (!rect) return rect.error();
    plan.json = *rect;
  }

  fs::path partial = out;
  partial += ".partial";
  std::error_code ec;
  // A leftover of an interrupted run is ours to remove; anything else there is not.
  if (const OutKind left = out_kind(partial); left == OutKind::kSite || left == OutKind::kEmpty) {
    fs::remove_all(partial, ec);
  } else if (left == OutKind::kOther) {
    return report_failure(Error(ErrorKind::kOutputNotWritable,
                                fmt::format("{} is in the way: it is not a site's leftover",
                                            lossy_utf8(partial.string()))));
  }
  // Makes only the last directory of the path, so the parent of --out must exist already.
  if (fs::create_directory(partial, ec); ec)
    return report_failure(not_writable("create", partial, ec));
  // Written before anything else, so that a run cut short leaves a directory the next run knows as
  // a site and may clear. It moves along with the rename and marks the finished site too.
  if (auto marked = write_bytes(partial / kMarker, "stavemoor site\n"); !marked)
    return report_failure(marked.error());
  // On failure the partial directory stays where it is, and the next run to the same place removes
  // it.
  auto counts = write_site(**world, plan, partial);
  if (!counts)
    return report_failure(
        std::move(counts).error().context(fmt::format("site {}", lossy_utf8(args.out))));
  if (auto placed = put_in_place(partial, out); !placed) return report_failure(placed.error());
  std::cerr << fmt::format(
      "site: {} tiles (zoom 0 to {}), {} with placements, {:.1f} MB of tiles\n", counts->tiles,
      args.max_zoom, counted(counts->landblocks, "landblock", "landblocks"),
      static_cast<double>(counts->bytes) / 1e6);
  return 0;
}

}  // namespace stavemoor::tools
