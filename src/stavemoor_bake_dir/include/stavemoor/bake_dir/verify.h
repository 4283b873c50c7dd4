// `stavemoor verify`: checks a bake directory as a consumer relies on it.
// Every placement file has a well-formed sidecar whose digest matches, no
// sidecar lacks its placement file, the manifest is well-formed; with the
// archives, their digests equal the manifest's, and with replay every
// placement file is baked again in memory and compared byte for byte.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stavemoor/bake_dir/bake_dir.h"
#include "stavemoor/baker/bake_files.h"
#include "stavemoor/common/error.h"
#include "stavemoor/common/export.h"

namespace stavemoor::bake_dir {

// The most landblocks checked at once, as `stavemoor verify --jobs`: each
// is a thread, with a baker of its own when replaying.
inline constexpr unsigned kMaxVerifyJobs = 1024;

struct VerifyOptions {
  std::string out_dir;
  std::optional<std::string> dat_dir;  // check the manifest's archive digests
  bool replay = false;                 // needs dat_dir
  unsigned jobs = 1;                   // landblocks checked at once, 1 to kMaxVerifyJobs
  // Set (from any thread) to stop the check early: it then fails with
  // kVerifyCancelled as its message, within a landblock or an archive chunk.
  const std::atomic<bool>* cancel = nullptr;
};

inline constexpr std::string_view kVerifyCancelled = "verify cancelled";

// What verify_bake_dir refuses before it reads anything, in the words the
// commands refuse the same values: dat_dir given as "" (never taken as the
// current directory), jobs outside 1 to kMaxVerifyJobs. Callers that answer
// bad arguments apart from failures (C, Python) ask first.
[[nodiscard]] STAVEMOOR_EXPORT Result<void> check_verify_options(const VerifyOptions& options);
// Its refusal of a number of jobs, for callers whose number does not fit in
// `jobs` (a negative one, a huge one): "jobs: expected a number from 1 to 1024, got `{typed}`".
[[nodiscard]] STAVEMOOR_EXPORT Error verify_jobs_refused(std::string_view typed);

// One problem, about one file of the directory (named as in the directory).
struct VerifyProblem {
  std::string file;
  std::string what;
  friend bool operator==(const VerifyProblem&, const VerifyProblem&) = default;
};

struct VerifyReport {
  // Ordered by file name, then in the order found, whatever the number of jobs.
  std::vector<VerifyProblem> problems;
  std::size_t placement_files = 0;
  std::size_t sidecars = 0;
  std::optional<baker::ManifestFields> manifest;  // when present and well-formed
  bool archives_checked = false;
  std::size_t replayed = 0;  // placement files baked again and compared
};

// Called after each landblock checked, from whichever job checked it (one call at a time).
using VerifyProgress = std::function<void(std::size_t done, std::size_t total)>;

// Problems found are the report's; an error is only what stops the check
// itself: the options refused, the directory cannot be listed, an archive
// cannot be hashed, the archives cannot be opened for replay.
[[nodiscard]] STAVEMOOR_EXPORT Result<VerifyReport> verify_bake_dir(
    const VerifyOptions& options, const VerifyProgress& progress = {});
// The same through a directory already open: every name is listed and every
// file read through `dir`, whatever its path names now (options.out_dir is
// not read).
[[nodiscard]] STAVEMOOR_EXPORT Result<VerifyReport> verify_bake_dir(
    const BakeDir& dir, const VerifyOptions& options, const VerifyProgress& progress = {});

// "<file>: <what>"
[[nodiscard]] STAVEMOOR_EXPORT std::string format_problem(const VerifyProblem& problem);
// The closing line: the counts, and how many problems.
[[nodiscard]] STAVEMOOR_EXPORT std::string format_verify_summary(const VerifyReport& report);

}  // namespace stavemoor::bake_dir
