/*
 * Turns the library's errors into C statuses and keeps the text of each thread's latest failure
 * for the three stavemoor_last_error functions to read. Ordinary failures, bad arguments included,
 * go through `fail`, which stores the report and its chain; running out of memory only sets a flag
 * that hides both. A successful call leaves the stored failure in place, so the text means
 * something only after a failing status. The remaining helpers translate modes and statuses and
 * copy placements into C arrays.
 */
#include "c_support.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "stavemoor/baker/user_words.h"

namespace stavemoor::c_interface {
namespace {

namespace sb = scenery_bake;

// The calling thread's last failure. When even recording it runs out of
// memory, `oom` makes the text a fixed one.
struct LastError {
  std::string report;
  std::vector<std::string> chain;
  // Takes precedence over the two fields above, which may be stale while it is set. Only a failure
  // recorded in full clears it.
  bool oom = false;
};
thread_local LastError t_last_error;

constexpr const char* kOutOfMemory = "Error: out of memory";
// sizeof counts the NUL, so this is 8 - 1 = 7, and kOutOfMemory + 7 points at "out of memory".
constexpr std::size_t kErrorLabel = sizeof("Error: ") - 1;

}  // namespace

stavemoor_status status_of(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kUnspecified:
      return STAVEMOOR_ERROR;
    case ErrorKind::kUsage:
      return STAVEMOOR_INVALID_ARGUMENT;
    case ErrorKind::kArchiveMissing:
      return STAVEMOOR_ARCHIVE_MISSING;
    case ErrorKind::kArchiveUnreadable:
      return STAVEMOOR_ARCHIVE_UNREADABLE;
    case ErrorKind::kArchiveModded:
      return STAVEMOOR_ARCHIVE_MODDED;
    case ErrorKind::kRecordMissing:
      return STAVEMOOR_RECORD_MISSING;
    case ErrorKind::kRecordCorrupt:
      return STAVEMOOR_RECORD_CORRUPT;
    case ErrorKind::kNotABake:
      return STAVEMOOR_NOT_A_BAKE;
    case ErrorKind::kBakeFileMismatch:
      return STAVEMOOR_BAKE_FILE_MISMATCH;
    case ErrorKind::kOutputNotWritable:
      return STAVEMOOR_OUTPUT_NOT_WRITABLE;
    case ErrorKind::kOutOfSpace:
      return STAVEMOOR_OUT_OF_SPACE;
    case ErrorKind::kCancelled:
      return STAVEMOOR_CANCELLED;
  }
  // Reached only by a value that names no kind.
  return STAVEMOOR_ERROR;
}

const char* status_name(stavemoor_status status) {
  switch (status) {
    case STAVEMOOR_OK:
      return "ok";
    case STAVEMOOR_NO_TERRAIN:
      return "no_terrain";
    case STAVEMOOR_NOT_FOUND:
      return "not_found";
    case STAVEMOOR_STOPPED:
      return "stopped";
    case STAVEMOOR_ERROR:
      return "error";
    case STAVEMOOR_INVALID_ARGUMENT:
      return "invalid_argument";
    case STAVEMOOR_OUT_OF_MEMORY:
      return "out_of_memory";
    default:
      break;
  }
  // Searches the kinds through status_of, so the mapping is written once. This relies on the kinds
  // running from 0 to kErrorKindCount - 1. STAVEMOOR_RECORD_MISSING, for one, matches at
  // kRecordMissing. The two kinds left out share statuses the switch has already named.
  for (int value = 0; value < kErrorKindCount; ++value) {
    const auto kind = static_cast<ErrorKind>(value);
    if (kind != ErrorKind::kUnspecified && kind != ErrorKind::kUsage && status_of(kind) == status)
      return to_string(kind).data();  // the names are literals: NUL-terminated
  }
  return nullptr;
}

stavemoor_status fail(const Error& error, stavemoor_status status) {
  LastError& last = t_last_error;
  // STAVEMOOR_ERROR doubles as "take it from the kind": a kOutOfSpace error then answers
  // STAVEMOOR_OUT_OF_SPACE, while the status passed by fail_argument stands.
  if (status == STAVEMOOR_ERROR) status = status_of(error.kind());
  try {
    // As the stavemoor command prints it.
    baker::UserReport shown = baker::user_report(error);
    last.report = std::move(shown.text);
    last.chain = std::move(shown.chain);
    last.oom = false;
  } catch (...) {
    last.oom = true;
  }
  return status;
}

stavemoor_status fail_argument(std::string text) {
  return fail(Error(std::move(text)), STAVEMOOR_INVALID_ARGUMENT);
}

stavemoor_status fail_out_of_memory() {
  // Allocates nothing and cannot throw, so the handlers of the noexcept `guarded` can call it.
  t_last_error.oom = true;
  return STAVEMOOR_OUT_OF_MEMORY;
}

std::optional<sb::BakeMode> to_mode(stavemoor_mode mode) {
  switch (mode) {
    case STAVEMOOR_MODE_ACE_COMPAT:
      return sb::BakeMode::kAceCompat;
    case STAVEMOOR_MODE_STRICT:
      return sb::BakeMode::kStrict;
  }
  // A C caller can pass any int, so a value outside the switch is expected here.
  return std::nullopt;
}

stavemoor_status bad_mode(const char* function, stavemoor_mode mode) {
  return fail_argument(fmt::format("{}: {} is not a bake mode", function, static_cast<int>(mode)));
}

stavemoor_status null_argument(const char* function, const char* argument) {
  return fail_argument(fmt::format("{}: `{}` is NULL", function, argument));
}

stavemoor_status hand_out(const std::vector<sb::Placement>& from, stavemoor_placement** placements,
                          size_t* count) {
  // The out-pointers stay untouched here and on a failed allocation, so the caller must have set
  // them to NULL and 0 beforehand.
  if (from.empty()) return STAVEMOOR_OK;
  auto* array =
      static_cast<stavemoor_placement*>(std::malloc(from.size() * sizeof(stavemoor_placement)));
  if (array == nullptr) return fail_out_of_memory();
  // Copying the bytes whole needs both structs to have the same layout, which stavemoor_c.cc
  // asserts at compile time.
  std::memcpy(static_cast<void*>(array), from.data(), from.size() * sizeof(stavemoor_placement));
  *placements = array;
  *count = from.size();
  return STAVEMOOR_OK;
}

}  // namespace stavemoor::c_interface

extern "C" {

using stavemoor::c_interface::t_last_error;

const char* stavemoor_last_error(void) {
  const auto& last = t_last_error;
  return last.oom ? stavemoor::c_interface::kOutOfMemory : last.report.c_str();
}

size_t stavemoor_last_error_depth(void) {
  const auto& last = t_last_error;
  return last.oom ? 1 : last.chain.size();
}

const char* stavemoor_last_error_at(size_t index) {
  const auto& last = t_last_error;
  // Agrees with the depth of 1 reported in this state: index 0 gives the message without its
  // label, and any other index gives NULL.
  if (last.oom)
    return index == 0 ? stavemoor::c_interface::kOutOfMemory + stavemoor::c_interface::kErrorLabel
                      : nullptr;
  return index < last.chain.size() ? last.chain[index].c_str() : nullptr;
}

}  // extern "C"
