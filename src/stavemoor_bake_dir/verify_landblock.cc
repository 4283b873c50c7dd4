#include "verify_landblock.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "stavemoor/bake_dir/sha256.h"
#include "stavemoor/baker/bake_files.h"
#include "stavemoor/baker/placement_line.h"
#include "stavemoor/baker/user_words.h"

namespace stavemoor::bake_dir {
namespace {

using scenery_bake::BakeMode;

// A problem's text: the error in a user's words (archives by their file
// names), its lines joined.
std::string joined(const Error& error) {
  return fmt::format("{}", fmt::join(baker::in_user_words(error).chain(), ": "));
}

// The placement file a bake of `landblock` writes, into `text` (its room
// kept); false when the archives hold no such landblock (a bake skips it), an
// error when its records are damaged.
Result<bool> bake_text_into(Replayer& replayer, std::uint16_t landblock, BakeMode mode,
                            std::string& text) {
  STAVEMOOR_ASSIGN_OR_RETURN(const auto baked, replayer.baker.bake(landblock, mode));
  if (!baked) return false;
  baker::format_placement_lines_into(baked->placements, text);
  return true;
}

// The same bake into a string of its own, for callers that must not disturb a shared buffer. An
// error, a skipped landblock (nullopt) and an empty bake (an empty string) stay distinct.
Result<std::optional<std::string>> bake_text(Replayer& replayer, std::uint16_t landblock,
                                             BakeMode mode) {
  std::string text;
  STAVEMOOR_ASSIGN_OR_RETURN(const bool baked, bake_text_into(replayer, landblock, mode, text));
  if (!baked) return std::nullopt;
  return text;
}

// Where and how `bytes` depart from `expected`, the bake of the replayer's mode.
std::string replay_difference(Replayer& replayer, std::uint16_t landblock,
                              const std::string& expected, std::string_view bytes) {
  const std::string_view mode = scenery_bake::to_string(replayer.mode);
  const auto first_difference = static_cast<std::size_t>(
      std::mismatch(bytes.begin(), bytes.end(), expected.begin(), expected.end()).first -
      bytes.begin());
  if (bytes.size() < expected.size() && first_difference == bytes.size())
    return fmt::format("holds only the first {} of the {} bytes of its {} bake: a partial file",
                       bytes.size(), expected.size(), mode);
  const std::string_view before = std::string_view(expected).substr(0, first_difference);
  const auto line = 1 + std::count(before.begin(), before.end(), '\n');
  std::string what = fmt::format("differs from its {} bake from line {} on", mode, line);
  // Worth the second bake: a directory that mixes modes is the common case.
  const BakeMode other =
      replayer.mode == BakeMode::kStrict ? BakeMode::kAceCompat : BakeMode::kStrict;
  auto other_text = bake_text(replayer, landblock, other);
  if (other_text && *other_text && **other_text == bytes)
    what += fmt::format("; it matches a {} bake", scenery_bake::to_string(other));
  return what;
}

}  // namespace

LandblockVerdict check_landblock(const BakeDir& dir, const LandblockFiles& files,
                                 Replayer* replayer, ReadBuffers& buffers) {
  const std::string placement = baker::placement_file_name(files.landblock);
  const std::string sidecar = placement + std::string(baker::kSidecarSuffix);
  LandblockVerdict verdict;
  std::vector<VerifyProblem>& problems = verdict.problems;
  if (!files.placement) {
    problems.push_back({sidecar, "sidecar without its placement file"});
    return verdict;
  }

  std::optional<std::string> recorded;
  if (!files.sidecar) {
    problems.push_back({placement, "no sidecar"});
  } else if (auto read = dir.read_file_into(sidecar, baker::kSidecarBytes, buffers.sidecar);
             !read) {
    problems.push_back({sidecar, std::move(read).error().what});
  } else if (auto digest = baker::parse_sidecar(buffers.sidecar); !digest) {
    problems.push_back({sidecar, digest.error().message()});
  } else {
    recorded = std::move(*digest);
  }

  if (auto read = dir.read_file_into(placement, kMaxPlacementFileBytes, buffers.placement); !read) {
    problems.push_back({placement, std::move(read).error().what});
    return verdict;
  }
  const std::string_view bytes = buffers.placement;
  // The same strict reading as every other reader's: a file they refuse is
  // never clean, whatever its sidecar says.
  if (auto parsed = parse_placement_file(bytes); !parsed)
    problems.push_back({placement, joined(parsed.error())});
  const std::string* expected = nullptr;
  if (replayer) {
    auto baked = bake_text_into(*replayer, files.landblock, replayer->mode, buffers.expected);
    if (!baked)
      problems.push_back({placement, "cannot be baked again: " + joined(baked.error())});
    else if (!*baked)
      problems.push_back({placement, fmt::format("the archives hold no landblock 0x{:04X}: a bake "
                                                 "skips it",
                                                 files.landblock)});
    else
      expected = &buffers.expected;
  }
  const auto digest = sha256_of(bytes);
  if (!digest) {
    problems.push_back({placement, joined(digest.error())});
    return verdict;
  }
  verdict.compared = expected != nullptr;
  if (recorded && *recorded != *digest)
    problems.push_back(
        {placement, fmt::format("SHA-256 {} differs from the sidecar's {}", *digest, *recorded)});
  if (expected && bytes != *expected)
    problems.push_back(
        {placement, replay_difference(*replayer, files.landblock, *expected, bytes)});
  return verdict;
}

}  // namespace stavemoor::bake_dir
