// The one owner of a file descriptor: closes it when it goes out of scope,
// and lets the happy path close it explicitly to see the error (a failed
// close can be the first sign of a failed write).
#pragma once

#include <utility>

#include "stavemoor/common/error.h"
#include "stavemoor/common/export.h"

namespace stavemoor {

class STAVEMOOR_EXPORT UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }

  // Closes the descriptor now and reports the system error, if any.
  [[nodiscard]] Result<void> close();
  // Closes any descriptor held (ignoring errors: for paths already failing) and takes `fd`.
  void reset(int fd = -1);
  // Gives the descriptor up without closing it.
  [[nodiscard]] int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

}  // namespace stavemoor
