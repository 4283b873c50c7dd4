// Whole bakes of crafted worlds shaped to make work far beyond their size:
// a model listing one large part thousands of times, Scenes of thousands of
// tiny objects, and a terrain record in a chain of 5-byte blocks laid out
// backwards. Each size runs the built command once on a world written once,
// and reports its wall time, the placement phase alone and its peak RSS, so
// the growth from size to size shows. SCENERY_BAKE_BIN picks another build of
// the command (an older one, for a before and after table); a run past
// BENCH_TIMEOUT_S seconds (default 120) or 3 GiB is stopped and says so.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "stavemoor_dat_writer/crafted_worlds.h"

namespace {

namespace fs = std::filesystem;
using stavemoor::Result;

std::string command() {
  const char* bin = std::getenv("SCENERY_BAKE_BIN");
  return bin != nullptr ? bin : SCENERY_BAKE_BIN;
}

double timeout_seconds() {
  const char* text = std::getenv("BENCH_TIMEOUT_S");
  return text != nullptr ? std::atof(text) : 120.0;
}

struct RunOutcome {
  double seconds = 0;
  double placement_seconds = 0;
  double peak_rss_mib = 0;
  bool ok = false;
  std::string note;
};

// The phase line the command logs when its timing target is at DEBUG.
double placement_phase(const fs::path& stderr_path) {
  std::ifstream in(stderr_path);
  std::stringstream text;
  text << in.rdbuf();
  std::smatch m;
  const std::string all = text.str();
  if (std::regex_search(all, m, std::regex(R"(, placement ([0-9.]+) s)"))) return std::stod(m[1]);
  return -1;
}

RunOutcome bake(const fs::path& world, const std::string& landblocks) {
  const fs::path out = world / "out";
  fs::remove_all(out);
  const fs::path err = world / "stderr.txt";
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const rlim_t limit = rlim_t{3} << 30;
    const rlimit as{limit, limit};
    setrlimit(RLIMIT_AS, &as);
    // Without its output files the run would measure nothing worth reporting.
    if (freopen("/dev/null", "w", stdout) == nullptr ||
        freopen(err.c_str(), "w", stderr) == nullptr) {
      _exit(126);
    }
    setenv("SCENERY_BAKE_LOG", "scenery_bake::timing=debug", 1);
    const std::string bin = command();
    execl(bin.c_str(), bin.c_str(), "--dat-dir", world.c_str(), "--landblocks", landblocks.c_str(),
          "--out", out.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  RunOutcome outcome;
  int status = 0;
  rusage usage{};
  for (;;) {
    const pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    if (spent.count() > timeout_seconds()) {
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &usage);
      outcome.note = "stopped at the time limit";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  outcome.peak_rss_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  outcome.ok = outcome.note.empty() && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (outcome.note.empty() && !outcome.ok) outcome.note = "failed (out of memory?)";
  outcome.placement_seconds = placement_phase(err);
  fs::remove_all(out);
  return outcome;
}

// One world per shape and size, written on first use under the temporary directory.
using Writer = std::function<Result<std::string>(const fs::path&, std::uint32_t)>;

void run(benchmark::State& state, std::string_view shape, const Writer& write) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  const fs::path world =
      fs::temp_directory_path() / ("crafted-" + std::string(shape) + "-" + std::to_string(size));
  fs::create_directories(world);
  const auto landblocks = write(world, size);
  if (!landblocks) {
    state.SkipWithError(landblocks.error().message().c_str());
    return;
  }
  RunOutcome outcome;
  for (auto _ : state) {
    outcome = bake(world, *landblocks);
    state.SetIterationTime(outcome.seconds);
  }
  state.counters["placement_s"] = outcome.placement_seconds;
  state.counters["peak_rss_MiB"] = outcome.peak_rss_mib;
  state.counters["archive_MiB"] = static_cast<double>(fs::file_size(world / "client_portal.dat") +
                                                      fs::file_size(world / "client_cell_1.dat")) /
                                  (1024.0 * 1024.0);
  if (!outcome.ok) state.SetLabel(outcome.note);
  fs::remove_all(world);
}

// P repeats of one 65,536-vertex part, every landblock of a 3 × 3 world.
void BM_RepeatedParts(benchmark::State& state) {
  run(state, "parts", [](const fs::path& dir, std::uint32_t repeats) {
    return stavemoor::dat_writer::write_repeated_parts_world(dir, repeats, 65536, 3);
  });
}
BENCHMARK(BM_RepeatedParts)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(3000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Scenes of N always-placed tiny objects, one landblock.
void BM_HugeScenes(benchmark::State& state) {
  run(state, "scenes", [](const fs::path& dir, std::uint32_t objects) {
    return stavemoor::dat_writer::write_huge_scene_world(dir, objects, 1);
  });
}
BENCHMARK(BM_HugeScenes)
    ->Arg(300)
    ->Arg(1000)
    ->Arg(3000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A terrain record of N 5-byte blocks laid out backwards, shared by the 9
// landblocks of a 3 × 3 world.
void BM_ScatteredChain(benchmark::State& state) {
  run(state, "chain", [](const fs::path& dir, std::uint32_t blocks) {
    return stavemoor::dat_writer::write_scattered_chain_world(dir, blocks, 3);
  });
}
BENCHMARK(BM_ScatteredChain)
    ->Arg(20000)
    ->Arg(60000)
    ->Arg(200000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
