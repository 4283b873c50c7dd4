// A whole world baked in-process, one landblock at a time, three ways in
// the same run: the C++ Baker, the C interface (stavemoor.h), and nothing
// else between them, so their ratio is the cost of the C boundary (copying
// each landblock's placements into a malloc'd array). Each round opens a
// fresh baker (cold object caches, as a server starting up) and bakes every
// landblock with terrain in the mode given; the rounds alternate the two
// loops and the medians are printed, with one machine-readable line for
// scripts/bench-other-languages.sh.
//
//   bake-loops DAT_DIR [ROUNDS [MODE]]
#include <stavemoor.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "stavemoor/baker/baker.h"
#include "stavemoor/scenery_bake/bake_mode.h"

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "bake-loops: %s failed\n%s\n", what, stavemoor_last_error());
  std::exit(1);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: bake-loops DAT_DIR [ROUNDS [MODE]]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  stavemoor_mode c_mode = STAVEMOOR_MODE_ACE_COMPAT;
  if (argc > 3 && stavemoor_mode_from_name(argv[3], &c_mode) != STAVEMOOR_OK) die("mode");
  const auto mode = c_mode == STAVEMOOR_MODE_STRICT ? stavemoor::scenery_bake::BakeMode::kStrict
                                                    : stavemoor::scenery_bake::BakeMode::kAceCompat;

  // The landblocks with terrain, found once.
  std::vector<std::uint16_t> landblocks;
  {
    auto baker = stavemoor::baker::Baker::open(dir);
    if (!baker) die("open");
    for (std::uint32_t lb = 0; lb < 0x10000; ++lb) {
      auto inputs = baker->load_landblock(static_cast<std::uint16_t>(lb));
      if (inputs && *inputs) landblocks.push_back(static_cast<std::uint16_t>(lb));
    }
  }

  std::size_t cpp_count = 0, c_count = 0;
  const auto cpp_round = [&] {
    const auto start = Clock::now();
    auto baker = stavemoor::baker::Baker::open(dir);
    if (!baker) die("open");
    for (const std::uint16_t lb : landblocks) {
      auto baked = baker->bake(lb, mode);
      if (!baked || !*baked) die("bake (C++)");
      cpp_count += (*baked)->placements.size();
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  const auto c_round = [&] {
    const auto start = Clock::now();
    stavemoor_baker* baker = nullptr;
    if (stavemoor_baker_open(dir.c_str(), STAVEMOOR_DEFAULT_REGION, &baker) != STAVEMOOR_OK)
      die("open");
    for (const std::uint16_t lb : landblocks) {
      stavemoor_placement* placements = nullptr;
      size_t count = 0;
      if (stavemoor_bake(baker, lb, c_mode, &placements, &count) != STAVEMOOR_OK) die("bake (C)");
      c_count += count;
      stavemoor_placements_free(placements);
    }
    stavemoor_baker_close(baker);
    return std::chrono::duration<double>(Clock::now() - start).count();
  };

  std::vector<double> cpp, c;
  for (int round = 0; round < rounds; ++round) {
    if (round % 2 == 0) {
      cpp.push_back(cpp_round());
      c.push_back(c_round());
    } else {
      c.push_back(c_round());
      cpp.push_back(cpp_round());
    }
  }
  if (cpp_count != c_count) {
    std::fprintf(stderr, "bake-loops: the loops placed %zu and %zu objects\n", cpp_count, c_count);
    return 1;
  }
  const double cpp_s = median(cpp), c_s = median(c);
  std::printf("%zu landblocks, %zu placements a round, median of %d rounds\n", landblocks.size(),
              cpp_count / static_cast<std::size_t>(rounds), rounds);
  std::printf("C++ Baker loop:   %.3f s\nC interface loop: %.3f s  (%.3f x the C++ loop)\n", cpp_s,
              c_s, c_s / cpp_s);
  std::printf("bake-loops: cpp_seconds=%.6f c_seconds=%.6f landblocks=%zu\n", cpp_s, c_s,
              landblocks.size());
  return 0;
}
