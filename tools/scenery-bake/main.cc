#include "scenery-bake/run.h"

int main(int argc, char** argv) { return stavemoor::tools::run_main(argc, argv); }
