// The `verify` subcommand: options, problem lines on stdout, the summary and
// a progress line (on a terminal only) on stderr.
#include <fmt/format.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "scenery-bake/error_report.h"
#include "scenery-bake/write_stderr.h"
#include "stavemoor-cli/subcommand.h"
#include "stavemoor/bake_dir/verify.h"

namespace stavemoor::tools {

using namespace bake_dir;
namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(200);

// "verify: 1234/65536 landblocks", rewritten in place at most five times a second.
class ProgressLine {
 public:
  void operator()(std::size_t done, std::size_t total) {
    const auto now = std::chrono::steady_clock::now();
    if (done != total && now - last_ < kProgressInterval) return;
    last_ = now;
    shown_ = true;
    write_stderr(fmt::format("\rverify: {}/{} landblocks", done, total));
  }
  ~ProgressLine() {
    if (shown_) write_stderr("\r\033[K");
  }

 private:
  std::chrono::steady_clock::time_point last_{};
  bool shown_ = false;
};

int run_verify(const VerifyOptions& options) {
  Result<VerifyReport> report;
  {
    ProgressLine line;
    VerifyProgress progress;
    if (::isatty(STDERR_FILENO)) progress = [&line](std::size_t done, std::size_t total) { line(done, total); };
    report = verify_bake_dir(options, progress);
  }
  if (!report) {
    print_error_report(report.error());
    return 1;
  }
  std::string lines;
  for (const VerifyProblem& problem : report->problems) lines += format_problem(problem) + "\n";
  std::fwrite(lines.data(), 1, lines.size(), stdout);
  std::fflush(stdout);
  write_stderr(format_verify_summary(*report));
  return report->problems.empty() ? 0 : 1;
}

}  // namespace

void add_verify(CLI::App& app, SubcommandAction& action) {
  auto options = std::make_shared<VerifyOptions>();
  options->jobs = std::max(1u, std::thread::hardware_concurrency());
  auto dat_dir = std::make_shared<std::string>();
  CLI::App* verify = app.add_subcommand(
      "verify", "Check a bake directory: sidecars, manifest, archives, and a bake of every file again");
  verify->add_option("OUT_DIR", options->out_dir, "The bake directory (scenery-bake --out)")
      ->required();
  CLI::Option* dat = verify->add_option(
      "--dat-dir", *dat_dir, "The archives: their digests must equal the manifest's");
  verify->add_flag("--replay", options->replay,
                   "Bake every placement file again in memory (the manifest's Region and mode) and "
                   "compare byte for byte; writes nothing")
      ->needs(dat);
  verify->add_option("--jobs", options->jobs, "Landblocks checked at once (default: the cores)")
      ->check(CLI::Range(1u, 1024u))
      ->capture_default_str();
  verify->callback([&action, options, dat_dir, dat] {
    if (dat->count() > 0) options->dat_dir = *dat_dir;
    action = [options] { return run_verify(*options); };
  });
}

}  // namespace stavemoor::tools
