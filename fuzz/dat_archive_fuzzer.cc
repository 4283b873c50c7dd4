// DatDatabase::open on any file, then get_file of every listed id (within a
// budget, since many entries may share one long chain). Failures are of the
// kinds damage can cause; a stored record comes back at its listed size, a
// compressed one no larger than its payload can produce.
#include <algorithm>

#include "fuzz_support.h"
#include "stavemoor/dat/archive_format.h"
#include "stavemoor/dat/dat_database.h"

using stavemoor::dat::DatDatabase;
using stavemoor::dat::DatError;
using Kind = DatError::Kind;

namespace {

constexpr std::size_t kMaxFetches = 1024;

bool is_damage(Kind kind) {
  return kind == Kind::kBinRead || kind == Kind::kIo || kind == Kind::kCorruption;
}

std::uint64_t largest_decompressed(std::uint32_t payload_size) {
  return payload_size < 4 ? payload_size : std::uint64_t{payload_size - 4} * 17 / 2 + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static stavemoor::fuzz::MemoryFile file("dat_archive");
  file.replace({data, size});
  const auto db = DatDatabase::open(file.path());
  if (!db) {
    FUZZ_CHECK(is_damage(db.error().kind()));
    return 0;
  }
  // Each fetch reads at most the file's length; cap the total work per input.
  const std::uint64_t budget = 64 * std::uint64_t{size} + (1u << 20);
  std::uint64_t requested = 0;
  std::size_t fetches = 0;
  for (const auto& [id, entry] : db->directory()) {
    if (++fetches > kMaxFetches || requested > budget) break;
    requested += std::min<std::uint64_t>(entry.size, size);
    const auto bytes = db->get_file(id);
    if (!bytes) {
      FUZZ_CHECK(bytes.error().kind() == Kind::kIo || bytes.error().kind() == Kind::kCorruption);
      continue;
    }
    if (entry.compressed()) {
      FUZZ_CHECK(bytes->size() <= largest_decompressed(entry.size));
    } else {
      FUZZ_CHECK(bytes->size() == entry.size);
    }
  }
  return 0;
}
