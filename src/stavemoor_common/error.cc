/*
 * Builds and extends the error values that carry a failure upwards, and turns failure kinds into
 * fixed text. An error holds its lines outermost first, plus an optional parallel list of user
 * wordings that stays empty until one is given. Wrapping puts a line at the front of both lists
 * and leaves the kind alone; the user's view is merged from them only on request.
 */
#include "stavemoor/common/error.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

namespace stavemoor {

namespace {
// Indexed by the enum's numeric value, so the order must match ErrorKind. A name left out at the
// end would still compile and yield an empty string.
constexpr std::array<std::string_view, kErrorKindCount> kKindNames = {
    "unspecified",         "usage",          "archive_missing",
    "archive_unreadable",  "archive_modded", "record_missing",
    "record_corrupt",      "not_a_bake",     "bake_file_mismatch",
    "output_not_writable", "out_of_space",   "cancelled"};
}  // namespace

std::string_view to_string(ErrorKind kind) {
  // A negative value becomes a huge index here, so the single upper bound check covers both ends.
  const auto index = static_cast<std::size_t>(kind);
  return index < kKindNames.size() ? kKindNames[index] : "unspecified";
}

std::string_view describe(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kUnspecified:
      return "A failure of the library.";
    case ErrorKind::kUsage:
      return "An argument the library refuses: a mode, a landblock, a number of jobs, a "
             "combination.";
    case ErrorKind::kArchiveMissing:
      return "An archive file is not there (absent, or not a regular file).";
    case ErrorKind::kArchiveUnreadable:
      return "An archive cannot be read: the system failed, or its container is damaged.";
    case ErrorKind::kArchiveModded:
      return "The archives are not the client's own: the bake refuses them.";
    case ErrorKind::kRecordMissing:
      return "A record the job needs is not in its archive.";
    case ErrorKind::kRecordCorrupt:
      return "A record's bytes do not decode.";
    case ErrorKind::kNotABake:
      return "A directory given as a bake is not one.";
    case ErrorKind::kBakeFileMismatch:
      return "A file of a bake does not match its sidecar, has none, or does not parse.";
    case ErrorKind::kOutputNotWritable:
      return "An output file or directory cannot be created or written.";
    case ErrorKind::kOutOfSpace:
      return "The disk or the quota is full.";
    case ErrorKind::kCancelled:
      return "The caller asked the work to stop.";
  }
  // Reached by a value cast from an integer that matches no enumerator.
  return "A failure of the library.";
}

std::optional<ErrorKind> error_kind_of(int value) {
  // Relies on the kinds running from 0 without gaps: 11 gives kCancelled, 12 gives nullopt.
  if (value < 0 || value >= kErrorKindCount) return std::nullopt;
  return static_cast<ErrorKind>(value);
}

Error Error::from_chain(std::vector<std::string> chain) {
  Error e;
  e.chain_ = std::move(chain);
  // message() takes the front of the chain, so it must hold at least one line.
  if (e.chain_.empty()) e.chain_.emplace_back("unknown error");
  return e;
}

std::string Error::errno_text(int errnum) {
  char buf[256];
  // GNU strerror_r returns the message, which may or may not live in buf.
  const char* text = strerror_r(errnum, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(errnum) + ")";
}

Error Error::from_errno(int errnum) {
  Error e(errno_text(errnum));
  // Other errnos stay kUnspecified, which lets a later or_kind() fill in the kind.
  if (errnum == ENOSPC || errnum == EDQUOT) e.kind_ = ErrorKind::kOutOfSpace;
  return e;
}

Error Error::context(std::string outer) && {
  chain_.insert(chain_.begin(), std::move(outer));
  // Keeps the two lists aligned: chain {"a"} with words {"A"}, wrapped in "b", becomes {"b", "a"}
  // with {"", "A"}, and user_chain() gives "b", "A".
  if (!user_words_.empty()) user_words_.insert(user_words_.begin(), std::string());
  return std::move(*this);
}

Error Error::context(std::string outer, std::string in_user_words) && {
  // Wraps first, because with_user_words() writes to whichever line is then outermost.
  return std::move(*this).context(std::move(outer)).with_user_words(std::move(in_user_words));
}

Error Error::with_user_words(std::string in_user_words) && {
  if (user_words_.empty()) user_words_.resize(chain_.size());
  user_words_.front() = std::move(in_user_words);
  return std::move(*this);
}

std::vector<std::string> Error::user_chain() const {
  std::vector<std::string> out = chain_;
  for (std::size_t i = 0; i < user_words_.size() && i < out.size(); ++i)
    if (!user_words_[i].empty()) out[i] = user_words_[i];
  return out;
}

Error Error::context(std::string outer) const& {
  Error copy = *this;
  // The move selects the && overload; passing the lvalue would call this one again without end.
  return std::move(copy).context(std::move(outer));
}

}  // namespace stavemoor
