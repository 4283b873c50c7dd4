// The `verify` subcommand: options, problem lines on stdout, the summary and
// a progress line (on a terminal only) on stderr.
#include "verify_command.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <CLI/CLI.hpp>
#include <cstdio>

#include "common/cli_support.h"
#include "common/progress_line.h"
#include "common/write_stderr.h"
#include "picture_args.h"
#include "stavemoor/bake_dir/verify.h"
#include "stavemoor/baker/user_words.h"
#include "stavemoor/common/text.h"

namespace stavemoor::tools {

using namespace bake_dir;

namespace {
constexpr std::uint64_t kMaxJobs = kMaxVerifyJobs;  // the library bounds C and Python alike
}  // namespace

// The parser writes into `args` through references, so it has to outlive parsing; bind_subcommand
// sees to that with its shared pointer.
void add_verify_options(CLI::App& sub, VerifyArgs& args) {
  sub.add_option("OUT_DIR", args.out_dir, "The bake directory (scenery-bake --out)")
      ->type_name("DIR")
      ->required();
  CLI::Option* dat = sub.add_option("--dat-dir", args.dat_dir,
                                    "The archives: their digests must equal the manifest's")
                         ->type_name("DIR");
  sub.add_flag("--replay", args.replay,
               "Bake every placement file again in memory (the manifest's Region and mode) and "
               "compare byte for byte; writes nothing (needs --dat-dir)")
      ->needs(dat);
  // At this point args.jobs still holds its default, the number of cores or 1 when the system
  // reports 0, so the help shows the value used without -j. The upper bound keeps the cast to
  // unsigned from losing digits.
  add_decimal_option(
      sub, "-j,--jobs", kMaxJobs,
      [&args](std::uint64_t n) { args.jobs = static_cast<unsigned>(n); },
      fmt::format("Landblocks checked at once, 1 to {} [default: the cores, {}]", kMaxJobs,
                  args.jobs),
      1);
}

int run_verify(const VerifyArgs& args) {
  const VerifyOptions options{
      .out_dir = args.out_dir, .dat_dir = args.dat_dir, .replay = args.replay, .jobs = args.jobs};
  // Declared outside the block so that it outlives the progress line, which is gone before a
  // failure, a problem or the summary is printed.
  Result<VerifyReport> report;
  {
    ProgressLine line(ProgressLine::End::kClear);
    VerifyProgress progress;
    // Without a progress display the callback stays default-constructed. It holds `line` by
    // reference, so it must not be used after this block.
    if (line.on())
      progress = [&line](std::size_t done, std::size_t total) {
        line.update(done, total, [&] {
          return fmt::format("verify: {}/{}", done, counted(total, "landblock", "landblocks"));
        });
      };
    report = verify_bake_dir(options, progress);
  }
  if (!report) {
    return report_failure(report.error());
  }
  std::string lines;
  for (const VerifyProblem& problem : report->problems) {
    // Problems are in a user's words where they are found.
    lines += format_problem(problem) + "\n";
  }
  // Flushed before the summary is written, so that the problems come first when stdout and stderr
  // share a terminal.
  std::fwrite(lines.data(), 1, lines.size(), stdout);
  std::fflush(stdout);
  write_stderr(format_verify_summary(*report));
  return report->problems.empty() ? 0 : 1;
}

}  // namespace stavemoor::tools
