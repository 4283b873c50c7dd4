// What every entry point of the C interface shares: the thread's last
// error, the guard that keeps exceptions inside, the checks of arguments and
// the hand-over of placement arrays.
#pragma once

#include <fmt/format.h>

#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "stavemoor.h"
#include "stavemoor/common/error.h"
#include "stavemoor/scenery_bake/bake_mode.h"
#include "stavemoor/scenery_bake/placement.h"

namespace stavemoor::c_interface {

// The C status of a failure of that kind.
stavemoor_status status_of(ErrorKind kind);
const char* status_name(stavemoor_status status);

// Records `error` as the calling thread's last error and answers `status`,
// by default the status of the error's kind.
stavemoor_status fail(const Error& error, stavemoor_status status = STAVEMOOR_ERROR);
stavemoor_status fail_argument(std::string text);
// The last error is "out of memory" (recording anything else could fail too).
stavemoor_status fail_out_of_memory();

stavemoor_status null_argument(const char* function, const char* argument);
stavemoor_status bad_mode(const char* function, stavemoor_mode mode);
std::optional<scenery_bake::BakeMode> to_mode(stavemoor_mode mode);

// The placements as a malloc'd array the caller frees (NULL when empty).
stavemoor_status hand_out(const std::vector<scenery_bake::Placement>& from,
                          stavemoor_placement** placements, size_t* count);

// Runs `body`, which answers a status; an exception escaping it becomes one.
template <typename Body>
stavemoor_status guarded(const char* function, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return fail_out_of_memory();
  } catch (const std::exception& e) {
    try {
      return fail(Error(e.what()).context(fmt::format("{}: internal error", function)));
    } catch (...) {
      return fail_out_of_memory();
    }
  } catch (...) {
    try {
      return fail(Error(fmt::format("{}: internal error", function)));
    } catch (...) {
      return fail_out_of_memory();
    }
  }
}

}  // namespace stavemoor::c_interface
