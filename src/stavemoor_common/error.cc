/*
 * Builds and extends the error chain: new context goes in front, so the first entry stays the
 * outermost message and the original cause stays last.
 */
#include "stavemoor/common/error.h"

#include <cstring>
#include <string>

namespace stavemoor {

Error Error::from_chain(std::vector<std::string> chain) {
  Error e;
  e.chain_ = std::move(chain);
  // message() calls front(), which is undefined on an empty vector, so an empty chain gets a
  // placeholder.
  if (e.chain_.empty()) e.chain_.emplace_back("unknown error");
  return e;
}

std::string Error::errno_text(int errnum) {
  char buf[256];
  // GNU strerror_r returns the message, which may or may not live in buf.
  const char* text = strerror_r(errnum, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(errnum) + ")";
}

Error Error::from_errno(int errnum) { return Error(errno_text(errnum)); }

Error Error::context(std::string outer) && {
  chain_.insert(chain_.begin(), std::move(outer));
  return std::move(*this);
}

Error Error::context(std::string outer) const& {
  Error copy = *this;
  return std::move(copy).context(std::move(outer));
}

}  // namespace stavemoor
