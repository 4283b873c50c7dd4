#include "stavemoor-cli/stavemoor_main.h"

int main(int argc, char** argv) { return stavemoor::tools::stavemoor_main(argc, argv); }
