/*
 * Runs run_main on the command line through guarded_main, whose result becomes the exit status.
 */
#include "common/guarded_main.h"
#include "run.h"

int main(int argc, char** argv) {
  return stavemoor::tools::guarded_main([&] { return stavemoor::tools::run_main(argc, argv); });
}
