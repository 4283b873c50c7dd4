// The placement engine alone over a whole world, for comparing engine changes
// on a machine too noisy for whole-run timings: every landblock's records are
// decoded into memory first, then each round bakes them all in order with the
// run's caches (warmed by the first round) and prints its seconds. Between
// landblocks it overwrites 2 MiB, as a bake's file I/O evicts much of the
// engine's data: with it, the engine's time comes close to its share of a
// whole bake; without, it is about a fifth lower. With "observe" it hands the
// engine an observer that only counts candidates, the cost of explaining.
//
//   world-placement DAT_DIR [ROUNDS [observe]]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "stavemoor/baker/baker.h"
#include "stavemoor/scenery_bake/bake_mode.h"
#include "stavemoor/scenery_bake/placement_observer.h"

namespace {

using namespace stavemoor;

constexpr std::size_t kPollution = 2 * 1024 * 1024;

template <typename T>
T or_die(T&& value, const char* what) {
  if (!value) {
    std::fprintf(stderr, "world-placement: %s failed\n", what);
    std::exit(1);
  }
  return std::move(value);
}

class CountingObserver : public scenery_bake::PlacementObserver {
 public:
  void vertex(const scenery_bake::VertexReport&) override { ++vertices; }
  void candidate(const scenery_bake::CandidateReport&) override { ++candidates; }
  std::uint64_t vertices = 0, candidates = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: world-placement DAT_DIR [ROUNDS [observe]]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  CountingObserver counter;
  scenery_bake::PlacementObserver* observer =
      argc > 3 && std::strcmp(argv[3], "observe") == 0 ? &counter : nullptr;
  auto world_baker = or_die(baker::Baker::open(dir), "open the archives and the Region");
  std::vector<baker::LandblockInputs> world;
  for (std::uint32_t lb = 0; lb < 0x10000; ++lb) {
    auto inputs = world_baker->load_landblock(static_cast<std::uint16_t>(lb));
    if (inputs && *inputs) world.push_back(std::move(**inputs));
  }

  std::vector<char> pollution(kPollution);
  for (int round = 0; round <= rounds; ++round) {
    std::uint64_t placed = 0;
    std::chrono::duration<double> engine{0};
    for (const baker::LandblockInputs& l : world) {
      std::memset(pollution.data(), round + static_cast<int>(placed), pollution.size());
      const auto start = std::chrono::steady_clock::now();
      placed += world_baker->place(l, scenery_bake::BakeMode::kAceCompat, observer).size();
      engine += std::chrono::steady_clock::now() - start;
    }
    // Round 0 only fills the caches.
    if (round > 0)
      std::printf("%.3f s, %llu placements\n", engine.count(),
                  static_cast<unsigned long long>(placed));
  }
  return 0;
}
