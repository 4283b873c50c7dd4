/*
 * Passes the status of a command's body through, or turns an exception escaping it into a printed
 * report and status 1.
 */
#include "common/guarded_main.h"

#include <exception>

#include "common/error_report.h"

namespace stavemoor::tools {

int guarded_main(const std::function<int()>& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    print_error_report(Error(e.what()));
  } catch (...) {
    print_error_report(Error("an unknown exception ended the command"));
  }
  return 1;
}

}  // namespace stavemoor::tools
