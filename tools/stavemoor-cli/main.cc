/*
 * Runs stavemoor_main inside guarded_main, whose result becomes the exit status.
 */
#include "common/guarded_main.h"
#include "stavemoor_main.h"

int main(int argc, char** argv) {
  return stavemoor::tools::guarded_main(
      [&] { return stavemoor::tools::stavemoor_main(argc, argv); });
}
