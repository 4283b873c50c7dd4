// Bakes one landblock of a DAT directory with the baker API and prints its
// placement lines: the bytes scenery-bake writes to 0x<LB>.scenery.jsonl.
//   bake_one DAT_DIR LANDBLOCK [MODE]     e.g. bake_one world 0xA9B4 strict
#include <cstdio>
#include <cstdlib>
#include <string>

#include "stavemoor/baker/baker.h"
#include "stavemoor/baker/placement_line.h"
#include "stavemoor/scenery_bake/bake_mode.h"

namespace {

int fail(const stavemoor::Error& error) {
  for (const std::string& line : error.chain()) std::fprintf(stderr, "%s\n", line.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  char* end = nullptr;
  const unsigned long landblock = argc >= 3 ? std::strtoul(argv[2], &end, 16) : 0;
  const auto mode = stavemoor::scenery_bake::parse_bake_mode(argc == 4 ? argv[3] : "ace-compat");
  if (argc < 3 || argc > 4 || *end != '\0' || landblock > 0xFFFF || !mode) {
    std::fprintf(stderr, "usage: bake_one DAT_DIR LANDBLOCK [ace-compat|strict]\n");
    return 2;
  }

  auto baker = stavemoor::baker::Baker::open(argv[1]);
  if (!baker) return fail(baker.error());
  auto baked = baker->bake(static_cast<std::uint16_t>(landblock), *mode);
  if (!baked) return fail(baked.error());
  if (!*baked) {
    std::fprintf(stderr, "landblock %s has no terrain: scenery-bake skips it\n", argv[2]);
    return 1;
  }
  for (const auto& placement : (*baked)->placements) {
    std::fputs(stavemoor::baker::format_placement_line(placement).c_str(), stdout);
  }
  return 0;
}
